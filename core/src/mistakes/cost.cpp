#include "core/mistakes/cost.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string>

#include "core/json.h"
#include "core/json/text_cursor.h"
#include "core/memory.h"
#include "core/model.h"
#include "core/money.h"

namespace quillmark::core::mistakes {

namespace {

// The most bars the waterfall shows; with more tags the smaller ones fold into "Other".
constexpr std::size_t kMaxSteps = 5;

using Wide = __int128;

std::int64_t clamp_wide(Wide v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

Wide magnitude(std::int64_t v) { return v < 0 ? -static_cast<Wide>(v) : static_cast<Wide>(v); }

double money(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Steps by net, most money lost first; then by label. With more than five, the four of
// largest magnitude stay in that order and the rest become "Other", last; the cents lost to
// rounding go to the largest step, so the bars add up to the mistake trades' net. The tags
// are the donut's rows: each tag's net and trades are the same over the same trades.
std::vector<WaterfallStep> waterfall_steps(const std::vector<MistakeTagRow>& tags, std::int64_t mistake_net) {
  std::vector<const MistakeTagRow*> rows;
  rows.reserve(tags.size());
  for (const MistakeTagRow& row : tags) rows.push_back(&row);
  // Identifiers are distinct: ordering equal nets and labels by identifier is the stable
  // order of the identifiers.
  std::sort(rows.begin(), rows.end(), [](const MistakeTagRow* a, const MistakeTagRow* b) {
    if (a->net != b->net) return a->net < b->net;
    if (a->label != b->label) return a->label < b->label;
    return a->id < b->id;
  });
  std::vector<WaterfallStep> steps;
  steps.reserve(rows.size());
  for (const MistakeTagRow* row : rows)
    steps.push_back({row->id, row->label, row->net, static_cast<std::uint64_t>(row->row_indices.size())});

  if (steps.size() > kMaxSteps) {
    std::vector<std::size_t> by_size(steps.size());
    for (std::size_t i = 0; i < by_size.size(); ++i) by_size[i] = i;
    std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
      Wide ma = magnitude(steps[a].net), mb = magnitude(steps[b].net);
      if (ma != mb) return ma > mb;
      return steps[a].label < steps[b].label;
    });
    std::vector<bool> kept(steps.size(), false);
    for (std::size_t i = 0; i < kMaxSteps - 1; ++i) kept[by_size[i]] = true;
    std::vector<WaterfallStep> shown;
    shown.reserve(kMaxSteps);
    WaterfallStep other{"other", "Other", 0, 0};
    std::vector<const std::vector<std::int64_t>*> folded;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (kept[i]) {
        shown.push_back(std::move(steps[i]));
        continue;
      }
      other.net = saturating_add(other.net, steps[i].net);
      folded.push_back(&rows[i]->row_indices);
    }
    other.trades = unite_row_indices(folded).size();
    shown.push_back(std::move(other));
    steps = std::move(shown);
  }

  if (!steps.empty()) {
    Wide sum = 0;
    for (const WaterfallStep& s : steps) sum += s.net;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < steps.size(); ++i)
      if (magnitude(steps[i].net) >= magnitude(steps[largest].net)) largest = i;
    steps[largest].net = clamp_wide(steps[largest].net + (static_cast<Wide>(mistake_net) - sum));
  }
  return steps;
}

// Writes a point into a small buffer and appends it whole: one append per point rather than
// one per key and value. A point whose texts need escaping, whose amounts are not plain
// cents or that would not fit takes the general path.
class PointBuffer {
 public:
  static constexpr std::size_t kSize = 512;

  template <std::size_t N>
  void put(const char (&s)[N]) {
    std::memcpy(at_, s, N - 1);
    at_ += N - 1;
  }
  void put(char c) { *at_++ = c; }
  void integer(std::int64_t v) { at_ = std::to_chars(at_, at_ + 24, v).ptr; }
  // A text known to be plain, quoted.
  void quoted(std::string_view s) {
    *at_++ = '"';
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
    *at_++ = '"';
  }
  bool money(std::int64_t cents) { return put_money(at_, cents); }
  std::string_view text() const { return {buf_, static_cast<std::size_t>(at_ - buf_)}; }
  void clear() { at_ = buf_; }

 private:
  char buf_[kSize];
  char* at_ = buf_;
};

// The bytes of a point apart from its texts: keys, brackets, the row index and amounts.
constexpr std::size_t kPointFixedBytes = 160;

void append_point_slowly(std::string& text, const Trade& t, const MistakePoint& p, std::span<const std::string_view> labels) {
  text += R"({"rowIndex":)";
  json::append_integer(text, t.row_index);
  text += R"(,"date":)";
  json::append_string(text, entry_text(t));
  text += R"(,"symbol":)";
  json::append_string(text, t.symbol);
  text += R"(,"pnl":)";
  append_money(text, p.pnl);
  text += R"(,"actual":)";
  append_money(text, p.actual);
  text += R"(,"without":)";
  append_money(text, p.without);
  text += R"(,"mistakes":[)";
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (k) text += ',';
    json::append_string(text, labels[k]);
  }
  text += "]}";
}

bool put_point(PointBuffer& buf, const Trade& t, const MistakePoint& p, std::string_view date,
               std::span<const std::string_view> labels) {
  std::size_t size = kPointFixedBytes + date.size() + t.symbol.size();
  for (std::string_view label : labels) size += label.size() + 3;
  if (size > PointBuffer::kSize || !json::plain_text(date) || !json::plain_text(t.symbol)) return false;
  for (std::string_view label : labels)
    if (!json::plain_text(label)) return false;
  buf.put(R"({"rowIndex":)");
  buf.integer(t.row_index);
  buf.put(R"(,"date":)");
  buf.quoted(date);
  buf.put(R"(,"symbol":)");
  buf.quoted(t.symbol);
  buf.put(R"(,"pnl":)");
  if (!buf.money(p.pnl)) return false;
  buf.put(R"(,"actual":)");
  if (!buf.money(p.actual)) return false;
  buf.put(R"(,"without":)");
  if (!buf.money(p.without)) return false;
  buf.put(R"(,"mistakes":[)");
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (k) buf.put(',');
    buf.quoted(labels[k]);
  }
  buf.put("]}");
  return true;
}

// {rowIndex, date, symbol, pnl, actual, without, mistakes} per trade, appended straight to
// the writer's text (a period can hold every trade of the history).
void write_points(json::Writer& out, const MistakeCost& c) {
  std::string& text = out.value_text();
  text += '[';
  PointBuffer buf;
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    if (i + 2 * kPrefetchAhead < c.points.size()) {
      const Trade& ahead = *c.points[i + 2 * kPrefetchAhead].trade;
      prefetch_members(ahead.row_index, ahead.date, ahead.symbol, ahead.entry_time);
    }
    if (i + kPrefetchAhead < c.points.size()) prefetch_line(c.points[i + kPrefetchAhead].trade->entry_time.data());
    const MistakePoint& p = c.points[i];
    const Trade& t = *p.trade;
    const std::span<const std::string_view> labels(c.labels.data() + p.first_label, p.label_count);
    if (i) text += ',';
    buf.clear();
    if (put_point(buf, t, p, entry_text(t), labels)) text += buf.text();
    else append_point_slowly(text, t, p, labels);
  }
  text += ']';
}

void write_waterfall(json::Writer& out, const MistakeCost& c) {
  out.begin_object();
  out.key("without").number(money(clamp_wide(static_cast<Wide>(c.total) - c.mistake_net)));
  out.key("actual").number(money(c.total));
  out.key("steps").begin_array();
  for (const WaterfallStep& s : c.steps) {
    out.begin_object();
    out.key("id").string(s.id);
    out.key("label").string(s.label);
    out.key("net").number(money(s.net));
    out.key("trades").integer(static_cast<std::int64_t>(s.trades));
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

// The costliest tag, when it lost money, and the period's net without what it lost.
void write_fix_first(json::Writer& out, const MistakeCost& c) {
  if (c.donut.tags.empty() || c.donut.tags.front().cost <= 0) {
    out.null();
    return;
  }
  const MistakeTagRow& row = c.donut.tags.front();
  out.begin_object();
  out.key("id").string(row.id);
  out.key("label").string(row.label);
  out.key("cost").number(money(row.cost));
  out.key("trades").integer(static_cast<std::int64_t>(row.row_indices.size()));
  out.key("without").number(money(to_cents(money(c.total) + money(row.cost))));
  out.end_object();
}

}  // namespace

MistakeCost mistake_cost(std::span<const PricedTrade> current, std::optional<std::span<const PricedTrade>> previous,
                         const MistakeLabels& labels, std::optional<MistakeTrend> trend) {
  MistakeCost c;
  c.points.reserve(current.size());
  MistakeTagTotalsInput totals;
  std::vector<std::string_view> ids;
  double total_sum = 0;
  double mistake_sum = 0;
  std::int64_t actual = 0;
  std::int64_t without = 0;
  // The pattern's figures and the tag totals are taken in the same pass.
  MistakePatternInput pattern;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (i + 2 * kPrefetchAhead < current.size()) {
      const Trade& ahead = *current[i + 2 * kPrefetchAhead].trade;
      prefetch_members(ahead.row_index, ahead.plan_followed, ahead.risk_followed, ahead.mistakes, ahead.outcome,
                       ahead.breakeven_band_cents, ahead.exit_time, ahead.entry_time, ahead.date, ahead.day,
                       ahead.setup);
    }
    if (i + kPrefetchAhead < current.size()) {
      const Trade& ahead = *current[i + kPrefetchAhead].trade;
      prefetch_line(ahead.exit_time.data());
      prefetch_line(ahead.entry_time.data());
    }
    const auto& [trade, pnl] = current[i];
    const bool loss = is_loss(*trade);
    pattern.add(current[i], loss);
    const std::int64_t cents = to_cents(pnl);
    total_sum += pnl;
    actual = saturating_add(actual, cents);
    if (is_reviewed(*trade)) ++c.journalled;
    MistakePoint point{trade, cents, actual, 0, static_cast<std::uint32_t>(c.labels.size()), 0};
    if (trade->mistakes.empty()) {
      without = saturating_add(without, cents);
    } else {
      ++c.mistake_trades;
      mistake_sum += pnl;
      distinct_mistake_ids(*trade, ids);
      totals.add(ids, *trade, loss, pnl);
      for (std::string_view id : ids) c.labels.push_back(mistake_label(labels, id));
      point.label_count = static_cast<std::uint32_t>(ids.size());
    }
    point.without = without;
    c.points.push_back(point);
  }
  c.mistake_net = to_cents(mistake_sum);
  c.total = to_cents(total_sum);
  c.donut = mistake_donut(totals.finish(), labels);
  c.steps = waterfall_steps(c.donut.tags, c.mistake_net);
  c.trend = trend ? std::move(*trend) : mistake_trend(current, previous);
  c.pattern = pattern.find();
  return c;
}

void write_mistake_cost(json::Writer& out, const MistakeCost& c) {
  out.key("mistakeNet").number(money(c.mistake_net));
  out.key("mistakeTrades").integer(static_cast<std::int64_t>(c.mistake_trades));
  out.key("actual").number(c.points.empty() ? 0.0 : money(c.points.back().actual));
  out.key("without").number(c.points.empty() ? 0.0 : money(c.points.back().without));
  out.key("start").number(0.0);
  out.key("points");
  write_points(out, c);
  out.key("donut");
  write_mistake_donut(out, c.donut);
  out.key("waterfall");
  write_waterfall(out, c);
  out.key("fixFirst");
  write_fix_first(out, c);
  out.key("journalled").integer(static_cast<std::int64_t>(c.journalled));
  out.key("trend");
  write_mistake_trend(out, c.trend);
  out.key("pattern");
  write_mistake_pattern(out, c.pattern);
}

}  // namespace quillmark::core::mistakes
