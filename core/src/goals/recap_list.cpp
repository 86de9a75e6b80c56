/*
 * Turns a timeline request into one page of recap rows. The query is read through a JSON visitor;
 * the page builder then filters the loaded recaps, resolves each remaining key to a date span,
 * sorts the matches and works out trade figures just for the rows of the page. Matches and trade
 * lookups point into the caller's inputs instead of copying them, so those inputs must stay
 * unchanged until the page is built.
 */
#include "core/goals/recap_list.h"

#include <boost/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/day_key.h"
#include "core/goals/evaluation.h"
#include "core/goals/periods.h"
#include "core/goals/recaps.h"
#include "core/goals/stored_text.h"
#include "core/goals/summary.h"
#include "core/json.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace bj = boost::json;
using Date = std::chrono::year_month_day;

namespace {

constexpr std::uint64_t kDefaultLimit = 30;
constexpr std::uint64_t kMaxLimit = 200;

// Reads the query's fields by key or by position (period, query, offset, limit).
class QueryVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct RecapQuery"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    in_object_ = true;
    for (int i = 0; i < 4; ++i)
      if (k == kFields[i]) {
        field_ = i;
        return json::Take::whole();
      }
    return json::Take::skip();
  }
  // Counts past the fourth place as well, so that surplus elements are skipped here and the array
  // is refused as a whole by end().
  std::expected<json::Take, std::string> element() override {
    field_ = position_++;
    return field_ < 4 ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const bj::value& v) override {
    switch (field_) {
      case 0:
      case 1: return read_optional_text(v, field_ == 0 ? query.period : query.query);
      case 2: {
        auto n = json::read_u64(v);
        if (!n) return std::move(n.error());
        query.offset = *n;
        return std::nullopt;
      }
      // Index 3, the limit. A null clears it, which later gives the default page size; the offset
      // above has no such branch and hands a null to read_u64.
      default: {
        if (v.is_null()) {
          query.limit.reset();
          return std::nullopt;
        }
        auto n = json::read_u64(v);
        if (!n) return std::move(n.error());
        query.limit = *n;
        return std::nullopt;
      }
    }
  }
  Verdict end(std::size_t count) override {
    // Only an array is held to four entries. An object may carry more, since its unknown keys were
    // skipped.
    if (!in_object_ && count > 4) return json::too_many_elements(count);
    return std::nullopt;
  }

  RecapQuery query;

 private:
  // A name's index here is both its case number in value() and its place in an array, so
  // reordering the list changes both forms.
  static constexpr std::string_view kFields[4] = {"period", "query", "offset", "limit"};
  int field_ = 0;
  int position_ = 0;
  bool in_object_ = false;
};

// Any kind other than monthly or weekly ranks last, with daily.
int kind_rank(std::string_view kind) { return kind == "monthly" ? 0 : kind == "weekly" ? 1 : 2; }

// Lowers the text only; the needle must already be in lower case or it may never match.
bool contains_lowered(std::string_view text, std::string_view needle) {
  return text::to_lower(text).find(needle) != std::string::npos;
}

// A day text written as YYYY-MM-DD: its text order is its date order.
bool plain_day_text(std::string_view day) {
  // Checks the shape, not the calendar: 2024-13-45 passes. The length test comes first so that the
  // fixed positions exist.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (day[i] < '0' || day[i] > '9') return false;
  return true;
}

// The trades of a span as period_summary chooses them, without walking the whole list for
// every row: the context's days give the trades of plain day texts; the few day texts that
// read as dates but are written otherwise (2024-5-7) compare as text and are kept apart.
class SpanTrades {
 public:
  explicit SpanTrades(const GoalContext& context) : context_(context) {
    for (const Trade& t : context.inputs().trades) {
      const std::string_view day = trade_day_key(t);
      if (!plain_day_text(day) && parse_date(day)) odd_.push_back(&t);
    }
  }

  // In the trade list's order.
  std::vector<const Trade*> between(Date first, Date last) const {
    // Plain day texts come from the day index and the others from odd_, so no trade is taken
    // twice.
    std::vector<const Trade*> out;
    const auto& days = context_.trades_by_day();
    for (auto it = days.lower_bound(first); it != days.end() && it->first <= last; ++it)
      for (const Trade* t : it->second)
        if (plain_day_text(trade_day_key(*t))) out.push_back(t);
    if (!odd_.empty()) {
      // Text order can differ from date order here: 2024-5-7 sorts after 2024-05-31, because '5'
      // is greater than '0', and so falls outside a span of May 2024.
      const std::string from = format_date(first), to = format_date(last);
      for (const Trade* t : odd_)
        if (const std::string_view day = trade_day_key(*t); day >= from && day <= to) out.push_back(t);
    }
    // One list holds them all: its order is their addresses' order.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  const GoalContext& context_;
  std::vector<const Trade*> odd_;
};

// Keeps the parsed span beside the recap, so sorting and row building need not parse the key
// again.
struct Match {
  const Recap* recap;
  PeriodSpan span;
};

}  // namespace

std::expected<RecapQuery, std::string> read_recap_query(const bj::value& v, const json::RepeatedKeys* repeated) {
  QueryVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  return std::move(visitor.query);
}

Result<bj::object> build_recaps_page(const GoalInputs& inputs, const RecapQuery& query) {
  std::optional<std::string_view> kind;
  if (query.period && !query.period->empty() && *query.period != "all") {
    if (*query.period != "daily" && *query.period != "weekly" && *query.period != "monthly")
      return invalid("Period must be daily, weekly or monthly");
    kind = *query.period;
  }
  // Prepared once for all recaps, in the lower case that contains_lowered() needs; a blank search
  // becomes empty and switches the text filter off.
  const std::string needle = text::to_lower(text::trim(query.query.value_or("")));

  std::vector<Match> matches;
  for (const Recap& r : inputs.recaps) {
    if (!r.is_closed()) continue;
    if (kind && r.period != *kind) continue;
    // The answers are joined by line feeds, so a phrase that starts in one answer and ends in the
    // next does not match.
    if (!needle.empty() && !contains_lowered(recap_text(r), needle) &&
        !contains_lowered(r.legacy_emotional_state, needle))
      continue;
    // A recap whose key names no period is dropped without an error and is not counted in the
    // total.
    auto span = period_span(r.period, r.period_key);
    if (!span) continue;
    matches.push_back({&r, *span});
  }
  // The sort is stable, so recaps with the same end and kind keep their order from the inputs.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.span.end != b.span.end) return a.span.end > b.span.end;
    return kind_rank(a.recap->period) < kind_rank(b.recap->period);
  });

  const std::uint64_t total = matches.size();
  std::uint64_t limit = query.limit.value_or(kDefaultLimit);
  limit = std::clamp<std::uint64_t>(limit, 1, kMaxLimit);
  // The offset is compared with the total before anything is added to it.
  const std::uint64_t first = query.offset;
  // With 45 matches, offset 30 and limit 30, min(30, 15) gives 15 rows. An offset at or past the
  // total gives 0 without the unsigned subtraction, which would wrap around.
  const std::uint64_t count = first < total ? std::min(limit, total - first) : 0;

  bj::array rows;
  // The context and the trade index are built once for the whole page, and not at all when it has
  // no rows.
  if (count > 0) {
    const GoalContext context = build_goal_context(inputs);
    const SpanTrades span_trades(context);
    rows.reserve(count);
    for (std::uint64_t i = first; i < first + count; ++i) {
      const Match& m = matches[i];
      const Recap& r = *m.recap;
      const std::vector<const Trade*> trades = span_trades.between(m.span.start, m.span.end);
      bj::object summary = period_summary_of(trades, inputs.mistake_tag_labels);
      bj::object row;
      row["period"] = r.period;
      row["periodKey"] = r.period_key;
      row["label"] = period_label(r.period, r.period_key);
      row["start"] = format_date(m.span.start);
      row["end"] = format_date(m.span.end);
      // Filed by the end of the span: a week that starts in July and ends on 2024-08-02 belongs to
      // 2024-08.
      row["month"] = period_key("monthly", m.span.end);
      row["netPnl"] = std::move(summary["netPnl"]);
      row["trades"] = std::move(summary["trades"]);
      row["rating"] = r.rating ? bj::value(*r.rating) : bj::value(nullptr);
      row["snippet"] = recap_snippet(recap_text(r));
      row["legacy"] = r.legacy;
      rows.push_back(std::move(row));
    }
  }

  // Boost objects keep insertion order, so the order of these assignments is the order of the
  // keys.
  bj::object page;
  page["rows"] = std::move(rows);
  page["total"] = total;
  page["offset"] = query.offset;
  page["hasMore"] = first < total && first + count < total;
  return page;
}

Result<bj::object> list_recaps_page(const GoalInputs& inputs, const std::optional<RecapQuery>& query) {
  return build_recaps_page(inputs, query.value_or(RecapQuery{}));
}

}  // namespace quillmark::core::goals
