#include "core/dashboard/tag_lists.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "core/dashboard/calendar_days.h"
#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/mistakes/cost.h"
#include "core/model.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

using Counts = std::map<std::string, std::int64_t, std::less<>>;

void write_tag_list(json::Writer& out, std::span<const journal::TagRecord> records, const Counts& counts) {
  out.begin_array();
  for (const journal::TagRecord& r : records) {
    auto it = counts.find(r.id);
    out.begin_object();
    out.key("id").string(r.id);
    out.key("label").string(r.label);
    out.key("custom").boolean(r.custom);
    out.key("archived").boolean(r.archived);
    out.key("uses").integer(it == counts.end() ? 0 : it->second);
    out.end_object();
  }
  out.end_array();
}

template <class Lists>
Counts count_entries(std::span<const Trade> trades, Lists lists) {
  Counts counts;
  for (const Trade& t : trades) {
    for (const std::string& id : lists(t)) {
      auto it = counts.find(id);
      if (it == counts.end()) counts.emplace(id, 1);
      else ++it->second;
    }
  }
  return counts;
}

std::vector<metrics::TradePnl> resolved_between(const MistakeCostInputs& in, std::optional<Date> start,
                                                std::optional<Date> end) {
  metrics::TradeRefs refs = period_trades(in.trades, in.account_id, *in.choice, start, end);
  return resolved_day_trades(refs);
}

// The first trading day of the account's and strategies' dated trades: the least day key
// that reads as a date (the day order sorts by it first).
std::optional<Date> first_trading_day(const MistakeCostInputs& in) {
  if (in.day_ordered) {
    // In day order it is the first key that reads; the trades of one key sit together.
    std::string_view tried;
    bool any = false;
    for (const Trade* t : *in.day_ordered) {
      const std::string_view key = metrics::trade_day_key(*t);
      if (any && key == tried) continue;
      any = true;
      tried = key;
      if (auto day = parse_date(key)) return day;
    }
    return std::nullopt;
  }
  // The least key of all is found by comparing texts alone; only when it does not read are
  // the keys read one by one.
  std::string_view least;
  bool any = false;
  for (const Trade& t : in.trades) {
    if (!matches_account(t, in.account_id) || !matches_strategy_filter(t.setup, *in.choice)) continue;
    const std::string_view key = metrics::trade_day_key(t);
    if (!any || key < least) {
      least = key;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  if (auto day = parse_date(least)) return day;
  std::optional<Date> first;
  std::string_view first_key;
  for (const Trade& t : in.trades) {
    if (!matches_account(t, in.account_id) || !matches_strategy_filter(t.setup, *in.choice)) continue;
    const std::string_view key = metrics::trade_day_key(t);
    if (first && key >= first_key) continue;
    if (auto day = parse_date(key)) {
      first = day;
      first_key = key;
    }
  }
  return first;
}

// Over all time: the last 30 days against the 30 before, once the history reaches back
// to the start of the earlier window; "notEnough" otherwise or when the earlier window has
// nothing reviewed to compare with.
mistakes::MistakeTrend all_time_trend(const MistakeCostInputs& in) {
  using std::chrono::days;
  using std::chrono::sys_days;
  const sys_days today{in.today};
  const Date earliest{today - days{59}};
  mistakes::MistakeTrend trend;
  trend.kind = mistakes::MistakeTrend::Kind::NotEnough;
  const std::optional<Date> first = first_trading_day(in);
  if (first && sys_days{*first} <= sys_days{earliest}) {
    // Over all time the period's resolved trades are every one of them, in day order (day
    // keys as bytes). A key that reads as a day on or after the earlier window's first day
    // never sorts before that day written "YYYY-MM-DD" when its year has four digits (a
    // shorter year or a one-digit month or day only sorts later), so the trades before it
    // are passed over at once. The trades of one day sit together: a key is read as a date
    // once per day.
    const sys_days last_from{today - days{29}};
    const sys_days before_to{today - days{30}};
    std::span<const metrics::TradePnl> candidates = in.resolved;
    if (const int year = static_cast<int>(earliest.year()); year >= 1000 && year <= 9999) {
      const std::string from = format_date(earliest);
      auto at = std::partition_point(candidates.begin(), candidates.end(), [&](const metrics::TradePnl& p) {
        return metrics::trade_day_key(*p.trade) < from;
      });
      candidates = candidates.subspan(static_cast<std::size_t>(at - candidates.begin()));
    }
    std::vector<metrics::TradePnl> last, before;
    std::string_view seen;
    std::optional<sys_days> day;
    bool read = false;
    for (const metrics::TradePnl& p : candidates) {
      const std::string_view key = metrics::trade_day_key(*p.trade);
      if (!read || key != seen) {
        seen = key;
        read = true;
        day.reset();
        if (auto date = parse_date(key)) day = sys_days{*date};
      }
      if (!day) continue;
      if (*day >= last_from && *day <= today) last.push_back(p);
      else if (*day >= sys_days{earliest} && *day <= before_to) before.push_back(p);
    }
    mistakes::MistakeTrend compared = mistakes::mistake_trend(last, std::span<const metrics::TradePnl>(before));
    if (compared.kind != mistakes::MistakeTrend::Kind::First) trend = compared;
  }
  trend.window = "last30";
  return trend;
}

}  // namespace

void build_journal_tags(json::Writer& out, std::span<const Trade> trades, std::span<const journal::TagRecord> records) {
  write_tag_list(out, records, count_entries(trades, [](const Trade& t) -> const auto& { return t.mistakes; }));
}

mistakes::MistakeLabels mistake_tag_labels(std::span<const journal::TagRecord> records) {
  // Later entries of the same identifier replace earlier ones: the listed tags win.
  mistakes::MistakeLabels labels;
  for (const journal::BuiltinTag& b : journal::builtin_tags(journal::TagKind::Mistake))
    labels.insert_or_assign(std::string(b.id), std::string(b.label));
  for (const journal::TagRecord& r : records) labels.insert_or_assign(r.id, r.label);
  return labels;
}

void build_context_tags(json::Writer& out, std::span<const Trade> trades, std::span<const journal::TagRecord> records) {
  write_tag_list(out, records, count_entries(trades, [](const Trade& t) -> const auto& { return t.context; }));
}

void build_exit_reasons(json::Writer& out, std::span<const Trade> trades, std::span<const journal::TagRecord> records) {
  Counts counts;
  for (const Trade& t : trades) {
    if (t.exit_reason.empty()) continue;
    auto it = counts.find(t.exit_reason);
    if (it == counts.end()) counts.emplace(t.exit_reason, 1);
    else ++it->second;
  }
  write_tag_list(out, records, counts);
}

void build_mistake_cost(json::Writer& out, const MistakeCostInputs& in) {
  const std::optional<DashboardPeriod> previous = previous_period(in.range, in.period);
  std::optional<std::vector<metrics::TradePnl>> before;
  if (previous) before = resolved_between(in, previous->start, previous->end);
  std::optional<std::span<const metrics::TradePnl>> before_span;
  if (before) before_span = std::span<const metrics::TradePnl>(*before);
  std::optional<mistakes::MistakeTrend> trend;
  if (in.range == DashboardRange::All) trend = all_time_trend(in);

  out.begin_object();
  mistakes::write_mistake_cost(out, mistakes::mistake_cost(in.resolved, before_span, *in.labels, std::move(trend)));
  out.key("equityStart");
  if (in.has_balance && std::isfinite(in.equity_start)) out.number(in.equity_start);
  else out.null();

  out.key("period");
  write_comparison_words(out, comparison_words(in.range, in.period));

  out.key("previousTags");
  if (before) {
    const mistakes::MistakeDonut slices = mistakes::mistake_tag_slices(*before, *in.labels);
    mistakes::mistake_tag_rows(out, slices.tags, slices.cost);
  } else {
    out.null();
  }
  out.end_object();
}

}  // namespace quillmark::core::dashboard
