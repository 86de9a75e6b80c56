#include "core/mistakes/cost.h"

#include <algorithm>
#include <string>
#include <map>

#include "core/json.h"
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

struct Share {
  double net = 0;
  std::vector<std::int64_t> rows;
};

// Steps by net, most money lost first; then by label. With more than five, the four of
// largest magnitude stay in that order and the rest become "Other", last; the cents lost to
// rounding go to the largest step, so the bars add up to the mistake trades' net.
std::vector<WaterfallStep> waterfall_steps(std::map<std::string_view, Share, std::less<>>& shares,
                                           const MistakeLabels& labels, std::int64_t mistake_net) {
  std::vector<WaterfallStep> steps;
  steps.reserve(shares.size());
  for (auto& [id, share] : shares) {
    sort_row_indices(share.rows);
    steps.push_back({id, mistake_label(labels, id), to_cents(share.net), std::move(share.rows)});
  }
  std::stable_sort(steps.begin(), steps.end(), [](const WaterfallStep& a, const WaterfallStep& b) {
    if (a.net != b.net) return a.net < b.net;
    return a.label < b.label;
  });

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
    WaterfallStep other{"other", "Other", 0, {}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (kept[i]) {
        shown.push_back(std::move(steps[i]));
        continue;
      }
      other.net = saturating_add(other.net, steps[i].net);
      other.row_indices.insert(other.row_indices.end(), steps[i].row_indices.begin(), steps[i].row_indices.end());
    }
    sort_row_indices(other.row_indices);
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

// {rowIndex, date, symbol, pnl, actual, without, mistakes} per trade, appended straight to
// the writer's text (a period can hold every trade of the history).
void write_points(json::Writer& out, const MistakeCost& c) {
  std::string& text = out.value_text();
  text += '[';
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    if (i + 2 * kPrefetchAhead < c.points.size()) {
      const Trade& ahead = *c.points[i + 2 * kPrefetchAhead].trade;
      prefetch_members(ahead.row_index, ahead.date, ahead.symbol, ahead.entry_time);
    }
    if (i + kPrefetchAhead < c.points.size()) prefetch_line(c.points[i + kPrefetchAhead].trade->entry_time.data());
    const MistakePoint& p = c.points[i];
    const Trade& t = *p.trade;
    text += i ? R"(,{"rowIndex":)" : R"({"rowIndex":)";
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
    for (std::uint32_t k = 0; k < p.label_count; ++k) {
      if (k) text += ',';
      json::append_string(text, c.labels[p.first_label + k]);
    }
    text += "]}";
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
    out.key("trades").integer(static_cast<std::int64_t>(s.row_indices.size()));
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
  std::map<std::string_view, Share, std::less<>> shares;
  std::vector<std::string_view> ids;
  double total_sum = 0;
  double mistake_sum = 0;
  std::int64_t actual = 0;
  std::int64_t without = 0;
  // The tag totals read only the mistake trades: they are gathered here rather than read
  // again from every record.
  std::vector<PricedTrade> tagged;
  // The pattern's figures are taken in the same pass.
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
    pattern.add(current[i]);
    const auto& [trade, pnl] = current[i];
    const std::int64_t cents = to_cents(pnl);
    total_sum += pnl;
    actual = saturating_add(actual, cents);
    if (is_reviewed(*trade)) ++c.journalled;
    MistakePoint point{trade, cents, actual, 0, static_cast<std::uint32_t>(c.labels.size()), 0};
    if (trade->mistakes.empty()) {
      without = saturating_add(without, cents);
    } else {
      ++c.mistake_trades;
      tagged.push_back(current[i]);
      mistake_sum += pnl;
      distinct_mistake_ids(*trade, ids);
      const double k = static_cast<double>(ids.size());
      for (std::string_view id : ids) {
        Share& share = shares[id];
        share.net += pnl / k;
        share.rows.push_back(trade->row_index);
        c.labels.push_back(mistake_label(labels, id));
      }
      point.label_count = static_cast<std::uint32_t>(ids.size());
    }
    point.without = without;
    c.points.push_back(point);
  }
  c.mistake_net = to_cents(mistake_sum);
  c.total = to_cents(total_sum);
  c.steps = waterfall_steps(shares, labels, c.mistake_net);
  c.donut = mistake_tag_slices(tagged, labels);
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
