/*
 * Loads the stored journal data, picks the trades of one account, strategy set and period, and
 * streams one JSON object about them. build_dashboard does all its reads first, then gives
 * build_dashboard_payload callbacks that write into the text while it is being built. The payload
 * selects once, resolves the selection into trades with their P&L and hands that list to many of
 * the later builders. The order of the members is more than layout: trade_points and setup_lines
 * are filled by one member and read by later ones as places in the same text. Errors are returned
 * before the first byte is written.
 */
#include "core/dashboard/snapshot.h"

#include <boost/json.hpp>

#include <algorithm>

#include "core/accounts/account.h"
#include "core/dashboard/account_inputs.h"
#include "core/dashboard/calendar_days.h"
#include "core/dashboard/day_notes.h"
#include "core/dashboard/drawdown.h"
#include "core/dashboard/journal_status.h"
#include "core/dashboard/presentation.h"
#include "core/dashboard/process.h"
#include "core/dashboard/recent_trades.h"
#include "core/dashboard/review_insight.h"
#include "core/dashboard/score_trend.h"
#include "core/dashboard/strategy_details.h"
#include "core/dashboard/strategy_views.h"
#include "core/dashboard/tag_lists.h"
#include "core/recaps/journal_days.h"
#include "core/dashboard/trade_series.h"
#include "core/insights/rules.h"
#include "core/large_text.h"
#include "core/metrics/analytics.h"
#include "core/metrics/day_key.h"
#include "core/metrics/score_trends.h"
#include "core/metrics/streaks.h"
#include "core/metrics/symbols.h"
#include "core/metrics/trading_score.h"
#include "core/pnl.h"
#include "core/rules/contexts.h"
#include "core/settings.h"
#include "core/sql.h"
#include "core/strategies/page.h"
#include "core/strategies/record.h"
#include "core/strategies/table.h"
#include "core/text.h"
#include "core/trading_day.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

using std::chrono::sys_days;

// The trades of the account, strategy choice and period, and what the selection counts on
// the way.
struct Selection {
  metrics::TradeRefs trades;   // ordered by day
  // Counted before the strategy and period tests, so it can be larger than the size of `trades`.
  std::int64_t account_trades = 0;
  double prior_pnl = 0;        // resolved P&L of the account's and strategies' trades before the period
};

// One pass in stored order. Undated trades are kept only for all time.
Selection select_trades(std::span<const Trade> trades, std::string_view account_id, const StrategySet& set,
                        const DashboardPeriod& period) {
  Selection s;
  const bool unbounded = !period.start && !period.end;
  // The date of the day key of the trade before: trades come day by day.
  std::string_view read_key;
  // Starts as none to agree with the empty read_key: a first trade with an empty day key skips the
  // parse and counts as undated.
  std::optional<Date> read_date;
  for (const Trade& t : trades) {
    if (!matches_account(t, account_id)) continue;
    ++s.account_trades;
    if (!matches_strategy_filter(t.setup, set)) continue;
    std::string_view key = metrics::trade_day_key(t);
    if (key != read_key) {
      read_date = parse_date(key);
      read_key = key;
    }
    const std::optional<Date>& day = read_date;
    // A trade without a readable day cannot be placed against a bound, so a single bound is enough
    // to leave it out. It has already been counted in account_trades.
    if (!day) {
      if (unbounded) s.trades.push_back(&t);
      continue;
    }
    // Earlier trades leave the list, but their P&L still moves the opening equity; one without a
    // resolved P&L adds 0. With a period from 10 March, +50 on the 7th and -20 on the 8th give a
    // prior_pnl of 30. Without a start date the sum stays 0.
    if (period.start && sys_days{*day} < sys_days{*period.start}) {
      s.prior_pnl += resolved_pnl(t).value_or(0);
      continue;
    }
    // Both bounds are inclusive: a trade dated on the start or the end day itself is kept.
    if (period.end && sys_days{*day} > sys_days{*period.end}) continue;
    s.trades.push_back(&t);
  }
  // The pass follows stored order, while the binary searches in trades_of_day need the day keys in
  // ascending order.
  sort_trades_by_day(s.trades);
  return s;
}

void write_strategies(json::Writer& out, const std::vector<Strategy>& strategies) {
  // The qualified name reaches the function in core::strategies; unqualified, the call would come
  // back to this one.
  core::strategies::write_strategies(out, strategies);
}

void write_calendar_days(json::Writer& out, const CalendarDays& days) {
  out.begin_object();
  for (const auto& [key, day] : days) {
    out.key(key);
    write_day_stats(out, day);
  }
  out.end_object();
}

void write_optional_date(json::Writer& out, const std::optional<Date>& d) {
  if (d) out.string(format_date(*d));
  else out.null();
}

// Echoes the filter as it was applied: the resolved bounds and the trimmed strategy names rather
// than the raw input, with the counts the selection made on the way.
void write_filter(json::Writer& out, const DashboardInputs& in, const DashboardPeriod& period, const StrategySet& set,
                  const Selection& selection) {
  // Judged by the chosen range word, not by whether the resolved period has bounds.
  bool time_active = in.filter.range != DashboardRange::All;
  out.begin_object();
  out.key("range").string(range_word(in.filter.range));
  out.key("start");
  write_optional_date(out, period.start);
  out.key("end");
  write_optional_date(out, period.end);
  out.key("label").string(filter_period_label(in.filter.range, period));
  out.key("strategies").begin_array();
  for (const auto& s : set) out.string(s);
  out.end_array();
  out.key("active").boolean(time_active || !set.empty());
  out.key("timeActive").boolean(time_active);
  out.key("strategyActive").boolean(!set.empty());
  out.key("matchedTrades").integer(static_cast<std::int64_t>(selection.trades.size()));
  out.key("accountTrades").integer(selection.account_trades);
  out.key("today").string(format_date(in.today));
  out.end_object();
}

// The trades of one day key in a list ordered by day (by day key first).
std::span<const metrics::TradePnl> trades_of_day(std::span<const metrics::TradePnl> trades, std::string_view key) {
  // Two binary searches over the same order: the first entry not before the key, then from there
  // the first one after it. For days 03, 04, 04, 05 and the key 04 they stop at positions 1 and 3.
  // A key without trades gives an empty span.
  auto before = [&](const metrics::TradePnl& p) { return metrics::trade_day_key(*p.trade) < key; };
  auto at_or_before = [&](const metrics::TradePnl& p) { return metrics::trade_day_key(*p.trade) <= key; };
  auto from = std::partition_point(trades.begin(), trades.end(), before);
  auto to = std::partition_point(from, trades.end(), at_or_before);
  return {from, to};
}

// What follows the day rows, per selected trade (nearly all of them resolve): the two
// per-trade series, the underwater line, the mistake points, the strategy cards' points and
// the strategy table, about a kilobyte together. Taken with the day rows' room so that the
// text is never moved.
constexpr std::size_t kBytesAfterRowsPerTrade = 1152;
// Rough size of one per-trade chart point, to take the series' room at once.
constexpr std::size_t kPointBytes = 220;
// And of one point of the underwater series.
constexpr std::size_t kUnderwaterPointBytes = 80;

}  // namespace

Result<std::string> build_dashboard_payload(const DashboardInputs& in, const SnapshotAdditions& additions) {
  auto resolved_period = resolve_period(in.filter.range, in.today, in.filter.start, in.filter.end);
  // The only failure of this function, returned before the text is started, so a caller never gets
  // half an object.
  if (!resolved_period) return fail(std::move(resolved_period.error()));
  const DashboardPeriod& period = *resolved_period;
  const StrategySet set = trimmed_string_set(in.filter.strategies);
  const Selection selection = select_trades(in.trades, in.account_id, set, period);

  // Counted over every stored trade, so the figures in the account list do not change with the
  // strategy or period picked.
  const AccountTradeCounts account_counts = count_account_trades(in.trades);
  const IncludedAccounts included = included_accounts_of(account_counts, in.account_id, in.starting_balances);
  // The equity on which the period opens: a balance of 10000 and 250 earned before the start give
  // 10250. When has_balance is false, the P&L series gets no opening equity and the drawdown
  // starts from 0 instead.
  const double equity_start = included.balance_sum + selection.prior_pnl;
  const std::vector<metrics::SessionWindow> windows =
      in.session_windows.empty() ? metrics::default_session_windows() : in.session_windows;

  const mistakes::MistakeLabels mistake_labels = mistake_tag_labels(in.mistake_tags);

  // What is written must stay where it is until the end, because trade_points and setup_lines
  // refer to places in this string. Add to it through the writer, and never insert or erase
  // earlier text.
  std::string text;
  json::Writer out(text);
  out.begin_object();
  // Adds its members to the object opened above and returns the figures that later members reuse,
  // so the trades are not analysed again for them. The last argument is the extra room to take:
  // 1,000 selected trades ask for 1,152,000 bytes.
  const metrics::AnalyticsFigures figures = metrics::write_analytics_members(
      out, selection.trades, in.journal_days, in.strategies, in.today,
      [](json::Writer& w, const Trade& t) { w.key("accountId").string(t.account); }, &text,
      selection.trades.size() * kBytesAfterRowsPerTrade);
  // The per-day figures below take what the analytics read of each trade.
  const std::vector<metrics::TradePnl> resolved = resolved_day_trades(selection.trades, figures.trade_days);
  const CalendarDays calendar = build_calendar_days(figures.trade_days);

  // The per-trade series are most of what follows the day rows.
  reserve_large_text(text, text.size() + (2 * resolved.size() + 64) * kPointBytes +
                               resolved.size() * kUnderwaterPointBytes + (std::size_t{1} << 16));
  // The callbacks capture locals by reference and write wherever shape_presentation calls them, so
  // they must not be kept beyond this function.
  ChartMembers chart_members;
  // `resolved` follows the selection's day order: today's trades sit together.
  chart_members.today = [&](json::Writer& w) {
    // Searches the selection, not all trades: a period that ends before today gives an empty span.
    intraday_series(w, trades_of_day(resolved, format_date(in.today)), in.today);
  };
  // The underwater series repeats the opening of each P&L point: it copies it from the text.
  WrittenSeries trade_points;
  // Also fills trade_points, which the drawdown and the strategy details are given further down,
  // so this has to run before them. build_strategy_details falls back to reading the trades when
  // the points do not cover its list.
  chart_members.trailing = [&](json::Writer& w) {
    pnl_and_equity_series(w, resolved, period.start, included.has_balance ? std::optional(equity_start) : std::nullopt,
                          &trade_points);
  };
  shape_presentation(out, {figures.calendar, figures.total, selection.trades, in.today, equity_start,
                           included.has_balance, &calendar, &figures.rows.daily_trades},
                     chart_members);

  out.key("strategySummary");
  build_strategy_summary(out, figures.setups, in.strategies, set);
  out.key("strategyOverview");
  build_strategy_overview(out, figures.setups, set);
  {
    boost::json::array found = insights::build_insights(figures.rows, figures.calendar);
    out.key("insights").value(found);
    // Moved out only after it was written, since the move gives up the contents of `found`. The
    // caller gets the same list as data without parsing the text.
    if (additions.insights) *additions.insights = std::move(found);
  }
  // Every member is written in key order into the one text on this thread. Writing the
  // later members on threads of their own, each into a text then copied in, took more work
  // in all (their pages, the copies, the threads' contention on new pages) than it saved.
  out.key("strategies");
  write_strategies(out, in.strategies);
  out.key("accounts");
  write_account_list(out, account_counts, in.account_names, in.starting_balances, additions.account_members);
  out.key("selectedAccount").string(in.account_id);
  out.key("calendarDays");
  write_calendar_days(out, calendar);
  out.key("balance");
  // Points into the inputs; null when there is no legacy balance to offer.
  const json::SharedValue* legacy = in.balance_migration ? &*in.balance_migration : nullptr;
  write_balance(out, {&included, &in.account_names, selection.prior_pnl, resolved, period, in.today, legacy});
  out.key("drawdown");
  // With a known balance the drawdown runs on equity from its opening value, otherwise on
  // cumulative P&L from 0. Both take the same written points.
  if (included.has_balance) build_drawdown(out, resolved, "equity", equity_start, &trade_points);
  else build_drawdown(out, resolved, "pnl", 0, &trade_points);
  out.key("rCoverage");
  write_r_coverage(out, selection.trades);
  out.key("journalTags");
  build_journal_tags(out, in.trades, in.mistake_tags);
  // process() adds its members to the object opened here, and dayNotes joins them before it
  // closes. The discipline score it returns goes into the trading score and the `scores` member,
  // so it has to run before both.
  out.key("process").begin_object();
  const ProcessFigures process_figures =
      process(out, selection.trades, resolved, mistake_labels, in.strategies, in.rule_violations);
  out.key("dayNotes");
  day_notes(out, figures.trade_days, in.journal_days);
  out.end_object();
  out.key("reviewInsight");
  build_review_insight(out, resolved, mistake_labels, windows);
  out.key("mistakeCost");
  // Takes all trades next to the resolved selection. The last field is set only when the period
  // has no bounds, because only then does the selection hold every trade of the account and
  // strategies, undated ones included; otherwise it is null.
  build_mistake_cost(out, {in.trades, in.account_id, &set, in.filter.range, period, in.today, resolved,
                           included.has_balance, equity_start, &mistake_labels,
                           !period.start && !period.end ? &selection.trades : nullptr});
  const metrics::TradingScore trading = metrics::trading_score(resolved, process_figures.discipline_score);
  out.key("tradingScore").value(metrics::trading_score_to_json(trading));
  out.key("timeSession");
  metrics::time_session_stats(out, resolved, windows);
  out.key("symbols");
  metrics::symbol_stats(out, resolved);
  out.key("streaks");
  metrics::outcome_streaks(out, resolved);
  out.key("habitStreaks");
  metrics::habit_streaks(out, resolved);
  out.key("direction");
  metrics::direction_stats(out, resolved);
  // Computed from the account's and strategies' trades without the period, so picking another
  // range does not change the trends. The object is written whole here, and write_scores then
  // copies from it.
  const boost::json::object trends = metrics::score_trends(account_strategy_trades(in.trades, in.account_id, set),
                                                           in.today, in.strategies, in.rule_violations);
  out.key("scoreTrends").value(trends);
  out.key("scores");
  write_scores(out, trading.score, process_figures.discipline_score, trends);
  out.key("recentTrades");
  build_recent_trades(out, selection.trades, in.trades, in.mindset_on);
  out.key("strategyOptions");
  // Gets neither the strategy set nor the period, so the current choice does not shrink the list
  // it was made from.
  build_strategy_options(out, in.trades, in.account_id, in.strategies);
  out.key("journalStatus");
  {
    // What the analytics read of the selected trades, by their place among all trades.
    std::vector<const metrics::TradeDayFacts*> known(in.trades.size());
    // The pointer difference gives a trade's index, which holds only because the selection points
    // into the in.trades vector itself. With trades 0, 2 and 5 of six selected, those places get
    // their facts and 1, 3 and 4 stay null. figures.trade_days has to run parallel to
    // selection.trades.
    for (std::size_t i = 0; i < selection.trades.size(); ++i)
      known[static_cast<std::size_t>(selection.trades[i] - in.trades.data())] = &figures.trade_days[i];
    build_journal_status(out, in.trades, in.account_id, in.recaps, in.today, known);
  }
  out.key("strategyDetails");
  // The strategy table's rows repeat the cards' lines: it copies them from the text.
  core::strategies::SetupLineTexts setup_lines;
  // Has to come before the table: it records in setup_lines where each setup's series and points
  // lie in the text.
  build_strategy_details(out, resolved, in.strategies, &setup_lines, &trade_points);
  out.key("strategyPage").begin_object();
  core::strategies::build_strategy_table(out, resolved, in.strategies, mistake_labels, windows, &setup_lines);
  // The key is left out altogether, not written as null, when the filter asks for no confluence
  // view.
  if (const auto& view = in.filter.confluence_view) {
    out.key("confluenceView");
    core::strategies::build_strategy_page(out, resolved, in.strategies, mistake_labels, windows, view->strategy,
                                          view->confluences);
  }
  out.end_object();
  out.key("filter");
  write_filter(out, in, period, set, selection);
  // Runs while the outer object is still open, so the callback must write complete key and value
  // pairs and leave that object open.
  if (additions.closing_keys) additions.closing_keys(out);
  out.end_object();
  return text;
}

Result<DashboardInputs> load_dashboard_inputs(Database& db, std::string_view account_id,
                                              const std::optional<DashboardFilter>& filter, const Clock& clock,
                                              boost::json::object& settings) {
  DashboardInputs in;
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  in.trades = std::move(*trades);
  auto journal = journal::load_journal_days(db);
  if (!journal) return fail(std::move(journal.error()));
  in.journal_days = std::move(*journal);
  auto recaps = goals::load_recaps(db);
  if (!recaps) return fail(std::move(recaps.error()));
  in.recaps = std::move(*recaps);
  auto strategies = load_strategies(db);
  if (!strategies) return fail(std::move(strategies.error()));
  in.strategies = std::move(*strategies);
  auto loaded_settings = load_settings(db);
  if (!loaded_settings) return fail(std::move(loaded_settings.error()));
  // Read ahead of the mindset switch, the session windows, the rule violations and today's trading
  // day, which all derive from it. When a later read fails, the caller's object is already filled.
  settings = std::move(*loaded_settings);
  auto balances = load_starting_balances(db);
  if (!balances) return fail(std::move(balances.error()));
  in.starting_balances = std::move(*balances);
  auto names = load_account_names(db);
  if (!names) return fail(std::move(names.error()));
  in.account_names = std::move(*names);
  auto mistakes = journal::list_tags(db, journal::TagKind::Mistake);
  if (!mistakes) return fail(std::move(mistakes.error()));
  in.mistake_tags = std::move(*mistakes);
  in.filter = filter.value_or(DashboardFilter{});
  in.mindset_on = journal_mindset_on(settings);
  in.session_windows = metrics::read_session_windows(settings.if_contains("sessionWindows"));
  auto contexts = load_rule_contexts(db);
  if (!contexts) return fail(std::move(contexts.error()));
  // Needs in.trades to be loaded already, and covers all of them, since the selection is made only
  // when the payload is built.
  in.rule_violations = metrics::collect_rule_violations(in.trades, *contexts, settings, local_wall_clock(clock.now()));
  in.account_id = std::string(account_id);
  // Offered only while no account took the legacy balance over.
  if (const auto* migration = settings.if_contains("startingBalanceMigration")) {
    // {"assignedTo": null} or an object without that member keeps the legacy balance on offer;
    // {"assignedTo": "A1"} withdraws it.
    const auto* o = migration->if_object();
    const auto* assigned = o ? o->if_contains("assignedTo") : nullptr;
    if (!o || !assigned || assigned->is_null()) in.balance_migration = json::SharedValue(*migration);
  }
  in.today = current_trading_day(settings, clock);
  return in;
}

Result<std::string> build_dashboard(Database& db, std::string_view account_id,
                                    const std::optional<DashboardFilter>& filter, const Clock& clock,
                                    boost::json::array* insights) {
  // Has to live until the payload is finished: loading fills it, and closing_keys writes it out as
  // the last member.
  boost::json::object settings;
  auto inputs = load_dashboard_inputs(db, account_id, filter, clock, settings);
  if (!inputs) return fail(std::move(inputs.error()));
  // Read before the payload: the account entries are written once, with these members.
  auto currencies = load_account_currencies(db);
  if (!currencies) return fail(std::move(currencies.error()));
  auto zones = load_account_zones(db);
  if (!zones) return fail(std::move(zones.error()));
  auto costs = load_account_costs(db);
  if (!costs) return fail(std::move(costs.error()));
  auto markers = count_cost_markers(db);
  if (!markers) return fail(std::move(markers.error()));
  // The tag lists are read ahead as well, because closing_keys returns nothing and could not
  // report a failed read.
  auto context_tags = journal::list_tags(db, journal::TagKind::Context);
  if (!context_tags) return fail(std::move(context_tags.error()));
  auto exit_tags = journal::list_tags(db, journal::TagKind::Exit);
  if (!exit_tags) return fail(std::move(exit_tags.error()));

  SnapshotAdditions additions;
  additions.insights = insights;
  additions.account_members = [&](json::Writer& out, std::string_view id) {
    auto currency = currencies->find(std::string(id));
    // An account without an entry in these maps still gets both members, with USD and local as
    // their values.
    out.key("currency").string(currency == currencies->end() ? "USD" : currency->second);
    auto zone = zones->find(std::string(id));
    out.key("fileTimezone").string(zone == zones->end() ? "local" : zone->second);
    add_account_costs(out, id, *costs, *markers);
  };
  // Both tag builders get every loaded trade rather than the selection, so the account and filter
  // are not applied before the call.
  additions.closing_keys = [&](json::Writer& out) {
    out.key("contextTags");
    build_context_tags(out, inputs->trades, *context_tags);
    out.key("exitReasons");
    build_exit_reasons(out, inputs->trades, *exit_tags);
    out.key("settings").value(settings);
  };
  // The callbacks refer to the inputs, maps and tag lists held by this function, so the text has
  // to be completed within this call.
  return build_dashboard_payload(*inputs, additions);
}

}  // namespace quillmark::core::dashboard
