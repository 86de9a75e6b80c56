/*
 * Checks the dashboard snapshot along two paths: build_dashboard reads an in-memory workspace
 * under a fixed clock, and build_dashboard_payload takes inputs made by hand. Both give JSON text
 * or an error. The helpers parse that text so a test can look at single members, while tests that
 * care about member order or number form compare strings. Tests that depend on the local day set
 * the time zone before they read the clock. The last two tests compare whole payloads byte by
 * byte, one with a generic writer and one with stored files; the filter reader has a test of its
 * own.
 */
#include "core/dashboard/snapshot.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/accounts/account.h"
#include "core/import/costs.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/settings.h"
#include "core/sql.h"
#include "testing/import_files.h"
#include "testing/memory_db.h"
#include "testing/trade_generator.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;
using std::chrono::year;

constexpr const char* kUuidA = "0b6f1c2e-1111-4abc-8def-000000000001";
// The two identifiers first differ in their second character, and in byte order the capital B
// (0x42) comes before the small b (0x62).
constexpr const char* kUuidB = "0B6F1C2E-2222-4ABC-8DEF-000000000002";
// This is a Wednesday, so the current week runs from Monday 3 to Sunday 9 March. Changing it
// shifts the week, month and 30-day windows that most expected values rest on.
const Date kToday = year{2025} / 3 / 5;

// 2025-03-05 at noon, read in UTC.
FixedClock noon_of_today() { return FixedClock(std::chrono::sys_days{kToday} + std::chrono::hours{12}); }

// Takes the path through the database. The check is an EXPECT because an ASSERT can't be used in a
// function that returns a value; after a failure the caller gets an empty object and its first
// lookup throws.
bj::object snapshot(Database& db, std::string_view account = "all",
                    const std::optional<DashboardFilter>& filter = std::nullopt) {
  FixedClock clock = noon_of_today();
  auto text = build_dashboard(db, account, filter, clock);
  EXPECT_TRUE(text) << describe_error(text.error());
  return text ? bj::parse(*text).as_object() : bj::object();
}

// Takes the path without a database, so a test decides each input itself and no clock or time zone
// is involved.
bj::object payload(const DashboardInputs& in) {
  auto text = build_dashboard_payload(in);
  EXPECT_TRUE(text) << describe_error(text.error());
  return text ? bj::parse(*text).as_object() : bj::object();
}

// A trade as the trade list hands it out: outcome under the built-in rule, band 0.
Trade trade(std::int64_t row, std::string account, std::string date, std::optional<double> pnl,
            std::string entry_time = "") {
  Trade t;
  t.row_index = row;
  t.account = std::move(account);
  t.date = std::move(date);
  t.entry_time = std::move(entry_time);
  t.net_pnl = pnl;
  t.symbol = "ES";
  t.breakeven_band_cents = 0;
  t.outcome = pnl::outcome(t, BreakevenSettings{});
  return t;
}

// Balances, account names, strategies and the balance migration stay empty here, and a test fills
// in those it needs. The default filter selects all time and every strategy.
DashboardInputs inputs(std::vector<Trade> trades, std::string account = "all", DashboardFilter filter = {}) {
  DashboardInputs in;
  in.trades = std::move(trades);
  in.account_id = std::move(account);
  in.filter = std::move(filter);
  in.today = kToday;
  return in;
}

// Both ends are set even when a text is empty, which lets a test ask for a custom range without an
// end.
DashboardFilter custom(std::string start, std::string end) {
  DashboardFilter f;
  f.range = DashboardRange::Custom;
  f.start = std::move(start);
  f.end = std::move(end);
  return f;
}

DashboardFilter range(DashboardRange r) {
  DashboardFilter f;
  f.range = r;
  return f;
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this helper
// but not the test that called it. An empty currency or zone is later reported as "USD" or
// "local".
void add_account(Database& db, std::string id, std::string name, std::string currency = "", std::string zone = "") {
  bj::object record{{"id", id}, {"name", name}, {"defaultCurrency", currency}, {"fileTimezone", zone}};
  ASSERT_TRUE(upsert_account(db, record));
}

TEST(DashboardSnapshot, EveryKeyInOrderOnAnEmptyWorkspace) {
  // Today is the local day of the clock's instant, so without a fixed zone the result would depend
  // on the machine that runs the test.
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  auto s = snapshot(db);
  // The keys are collected in a vector because comparing parsed objects would accept them in any
  // order.
  std::vector<std::string> keys;
  for (const auto& kv : s) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "locked",        "winRate",         "stats",          "statsRaw",      "analytics",
                      "calendarTrades", "dayOutcomes",    "dailyTrades",    "reviewTrades",  "breakdowns",
                      "strategyStats", "journalData",     "charts",         "calendarWeeks", "weekGroups",
                      "strategySummary", "strategyOverview", "insights",    "strategies",    "accounts",
                      "selectedAccount", "calendarDays",  "balance",        "drawdown",      "rCoverage",
                      "journalTags",   "process",         "reviewInsight",  "mistakeCost",   "tradingScore",
                      "timeSession",   "symbols",         "streaks",        "habitStreaks",  "direction",
                      "scoreTrends",   "scores",          "recentTrades",   "strategyOptions", "journalStatus",
                      "strategyDetails", "strategyPage",  "filter",         "contextTags",   "exitReasons",
                      "settings"}));
  EXPECT_EQ(s.at("filter"), bj::parse(R"({"range":"all","start":null,"end":null,"label":"All time","strategies":[],)"
                                      R"("active":false,"timeActive":false,"strategyActive":false,"matchedTrades":0,)"
                                      R"("accountTrades":0,"today":"2025-03-05"})"));
  // Compared as text to fix the number forms as well: the placeholder points have a plain 0, the
  // spark values 0.0. Even without a trade the charts keep points to draw, while the per-trade
  // series are empty.
  EXPECT_EQ(json::to_string(s.at("charts")),
            R"({"pnl":[],"equity":[],"today":[{"x":"Start","y":0,"start":true},{"x":"End","y":0,"start":true}],)"
            R"("weekly":[{"x":"","y":0},{"x":" ","y":0}],"monthly":[{"x":"","y":0},{"x":" ","y":0}],)"
            R"("sparks":{"daily":{"values":[0.0],"positive":true},"weekly":{"values":[0.0],"positive":true},)"
            R"("monthly":{"values":[0.0],"positive":true}},"monthlyBars":{},"returnPercent":null,"tradePnl":[],)"
            R"("tradeEquity":[]})");
  // March 2025 touches six calendar weeks, and they are listed even without trades.
  EXPECT_EQ(s.at("calendarWeeks").as_object().size(), 6u);
  // A group's key is the list of trading days in its week, so the six weeks without any share a
  // single entry.
  EXPECT_EQ(s.at("weekGroups").as_object().size(), 1u);
  EXPECT_EQ(s.at("drawdown"), bj::parse(R"({"status":"insufficient","basis":"pnl","trades":0,)"
                                        R"("message":"Drawdown needs at least two trades with P&L in the current filters."})"));
  EXPECT_EQ(s.at("calendarDays"), bj::object());
  EXPECT_EQ(s.at("rCoverage"), bj::parse(R"({"withR":0,"total":0})"));
  EXPECT_EQ(s.at("balance"), bj::parse(R"({"startingBalance":null,"includedAccounts":[],"missingAccounts":[],)"
                                       R"("priorPnl":0.0,"equityStart":null,"netProfit":0.0,"currentEquity":null,)"
                                       R"("asOf":"2025-03-05","rangeEndsBeforeToday":false,"legacy":null})"));
  EXPECT_EQ(s.at("strategyPage"), bj::parse(R"({"rows":[],"untagged":null,)"
                                            R"("totals":{"trades":0,"tagged":0,"taggedPercent":null,"net":0.0},)"
                                            R"("smallSample":15})"));
  EXPECT_EQ(s.at("settings"), bj::object());
}

TEST(DashboardSnapshot, SelectionByAccountStrategyAndPeriod) {
  // The first date can't be read, which makes that trade undated. The other four fall on three
  // days, two of them in March.
  std::vector<Trade> trades = {trade(1, "A", "4/3/2025", 10), trade(2, "", "2025-03-04", 20),
                               trade(3, "A", "2025-03-05", 30, "2025-03-05 09:30:00"), trade(4, "A", "2025-03-05", 40),
                               trade(5, "B", "2025-02-10", 50)};
  trades[2].setup = " Breakout ";
  trades[3].setup = "Breakout";

  auto all = payload(inputs(trades));
  EXPECT_EQ(all.at("filter").at("matchedTrades"), 5);
  // Undated trades are selected for all time but sit on no day.
  EXPECT_EQ(all.at("calendarDays").as_object().size(), 3u);
  // The month takes rows 2, 3 and 4. Row 5 is from February, and the undated row belongs to no
  // period.
  EXPECT_EQ(payload(inputs(trades, "all", range(DashboardRange::Month))).at("filter").at("matchedTrades"), 3);

  // An empty account selects the trades without an account, unlike "all", which selects
  // everything.
  auto unassigned = payload(inputs(trades, ""));
  EXPECT_EQ(unassigned.at("filter").at("matchedTrades"), 1);
  EXPECT_EQ(unassigned.at("selectedAccount"), "");
  EXPECT_EQ(unassigned.at("dailyTrades").at("2025-03-04").at(0).at("accountId"), "");

  DashboardFilter strategies;
  // Names are trimmed and empty ones dropped before they are matched. The setups of the trades are
  // trimmed too, so " Breakout " and "Breakout" are one strategy.
  strategies.strategies = {" Breakout ", ""};
  auto breakout = payload(inputs(trades, "A", strategies));
  const auto& filter = breakout.at("filter");
  EXPECT_EQ(filter.at("strategies"), bj::parse(R"(["Breakout"])"));
  EXPECT_EQ(filter.at("strategyActive"), true);
  EXPECT_EQ(filter.at("active"), true);
  EXPECT_EQ(filter.at("timeActive"), false);
  EXPECT_EQ(filter.at("matchedTrades"), 2);
  // Account A has rows 1, 3 and 4. This count ignores the strategy choice, so it stays at 3 while
  // two trades match.
  EXPECT_EQ(filter.at("accountTrades"), 3);
  // Within a day the date alone comes before a time of that day.
  const auto& day = breakout.at("dailyTrades").at("2025-03-05").as_array();
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0].at("rowIndex"), 4);
  EXPECT_EQ(day[1].at("rowIndex"), 3);
  EXPECT_EQ(day[1].at("accountId"), "A");
}

TEST(DashboardSnapshot, BalanceAndEquityOnlyWithEveryStartingBalance) {
  // The first trade lies before the month, so its 100 goes into `priorPnl` and lifts the start of
  // the period: 25,000 + 100 = 25,100, and with the 50 of March the equity is 25,150.
  std::vector<Trade> trades = {trade(1, "A", "2025-02-28", 100), trade(2, "A", "2025-03-03", 50)};
  auto in = inputs(trades, "A", range(DashboardRange::Month));
  in.starting_balances = {{"A", 25000}};
  in.account_names = {{"A", "Apex"}};
  EXPECT_EQ(payload(in).at("balance"),
            bj::parse(R"({"startingBalance":25000.0,"includedAccounts":["A"],"missingAccounts":[],"priorPnl":100.0,)"
                      R"("equityStart":25100.0,"netProfit":50.0,"currentEquity":25150.0,"asOf":"2025-03-05",)"
                      R"("rangeEndsBeforeToday":false,"legacy":null})"));

  // Account B has no starting balance. One missing balance empties all equity figures instead of
  // giving a partial sum, while the net profit still adds up: 100 + 50 + 7 = 157.
  in.trades.push_back(trade(3, "B", "2025-03-04", 7));
  in.account_id = "all";
  in.filter = {};
  auto b = payload(in).at("balance");
  EXPECT_EQ(b.at("startingBalance"), nullptr);
  EXPECT_EQ(b.at("equityStart"), nullptr);
  EXPECT_EQ(b.at("currentEquity"), nullptr);
  EXPECT_EQ(b.at("netProfit"), 157.0);
  EXPECT_EQ(b.at("includedAccounts"), bj::parse(R"(["A","B"])"));
  // B has no entry among the account names, so its id is shown as the name.
  EXPECT_EQ(b.at("missingAccounts"), bj::parse(R"([{"id":"B","name":"B"}])"));

  in.account_id = "A";
  // This range ends the day before today, so the balance is stated as of the range's end and
  // marked as such.
  in.filter = custom("2025-03-01", "2025-03-04");
  // The old balance is handed through while it is assigned to no account.
  in.balance_migration = json::SharedValue(bj::parse(R"({"legacyBalance":5000,"assignedTo":null,"accountCount":2})"));
  b = payload(in).at("balance");
  EXPECT_EQ(b.at("asOf"), "2025-03-04");
  EXPECT_EQ(b.at("rangeEndsBeforeToday"), true);
  EXPECT_EQ(b.at("legacy"), bj::parse(R"({"legacyBalance":5000,"assignedTo":null,"accountCount":2})"));

  // A selection nobody carries is still in view, without a balance.
  b = payload(inputs(trades, "ghost")).at("balance");
  EXPECT_EQ(b.at("includedAccounts"), bj::parse(R"(["ghost"])"));
  EXPECT_EQ(b.at("missingAccounts"), bj::parse(R"([{"id":"ghost","name":"ghost"}])"));
}

TEST(DashboardSnapshot, PerTradeSeriesAndTodaysLine) {
  // Only this trade has a time. Its point keeps the full timestamp as `x` and the bare day as
  // `date`.
  std::vector<Trade> trades = {trade(1, "A", "2025-03-03 09:30:00", 100, "2025-03-03 09:30:00"),
                               trade(2, "A", "2025-03-04", -30)};
  trades[0].side = "SELL";
  trades[0].setup = " Breakout ";
  auto in = inputs(trades, "A", custom("2025-03-01", "2025-03-31"));
  in.starting_balances = {{"A", 10000}};
  auto charts = payload(in).at("charts");
  // Here `y` is the running total, 0, then 100, then 70, while `pnl` is the trade's own result.
  // The start point takes the first day of the range, two days before the first trade.
  EXPECT_EQ(json::to_string(charts.at("tradePnl")),
            R"([{"x":"Start","date":"2025-03-01","y":0.0,"start":true},)"
            R"({"x":"2025-03-03 09:30:00","date":"2025-03-03","y":100.0,"pnl":100.0,"outcome":"win","rowIndex":1,)"
            R"("symbol":"ES","side":"Short","setup":"Breakout","accountId":"A"},)"
            R"({"x":"2025-03-04","date":"2025-03-04","y":70.0,"pnl":-30.0,"outcome":"loss","rowIndex":2,)"
            R"("symbol":"ES","side":"","setup":"","accountId":"A"}])");
  std::vector<double> equity;
  for (const auto& p : charts.at("tradeEquity").as_array()) equity.push_back(p.at("y").to_number<double>());
  // The equity series is the same running total lifted by the starting balance of 10,000.
  EXPECT_EQ(equity, (std::vector<double>{10000, 10100, 10070}));

  // Without a starting balance the equity series is an empty array, not null.
  in.starting_balances.clear();
  EXPECT_EQ(payload(in).at("charts").at("tradeEquity"), bj::array());
  // All time starts the series at the first trade's day.
  in.filter = {};
  EXPECT_EQ(payload(in).at("charts").at("tradePnl").at(0).at("date"), "2025-03-03");

  // The third trade has no P&L and so adds no point: the line has its start and two trades. The
  // running total is 12.5 - 20 = -7.5, and the label joins symbol and time so that points of one
  // symbol stay apart.
  std::vector<Trade> today = {trade(3, "A", "2025-03-05 09:31:00", 12.5, "2025-03-05 09:31:00"),
                              trade(4, "A", "2025-03-05 10:02:00", -20, "2025-03-05 10:02:00"),
                              trade(5, "A", "2025-03-05 11:00:00", std::nullopt, "2025-03-05 11:00:00")};
  today[1].symbol = "NQ";
  auto line = payload(inputs(today)).at("charts").at("today").as_array();
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(json::to_string(line[0]), R"({"x":"Start","y":0,"start":true})");
  EXPECT_EQ(line[1].at("x"), "ES 09:31");
  EXPECT_EQ(line[1].at("y"), 12.5);
  EXPECT_EQ(line[2].at("x"), "NQ 10:02");
  EXPECT_EQ(line[2].at("y"), -7.5);
  EXPECT_EQ(line[2].at("rowIndex"), 4);
}

TEST(DashboardSnapshot, DayChartsWeeksAndDrawdownOnTheBalance) {
  // Both days lie in the current week and month, so the week chart must equal the chart for all
  // time.
  std::vector<Trade> trades = {trade(1, "A", "2025-03-03", 100), trade(2, "A", "2025-03-05", -40)};
  auto in = inputs(trades, "A");
  in.starting_balances = {{"A", 10000}};
  auto s = payload(in);
  const auto& charts = s.at("charts").as_object();
  std::vector<std::string> members;
  for (const auto& kv : charts) members.emplace_back(kv.key());
  EXPECT_EQ(members, (std::vector<std::string>{"pnl", "equity", "today", "weekly", "monthly", "sparks", "monthlyBars",
                                               "returnPercent", "tradePnl", "tradeEquity"}));
  // Each day point carries that day's record from calendarDays.
  const auto& pnl = charts.at("pnl").as_array();
  ASSERT_EQ(pnl.size(), 2u);
  EXPECT_EQ(pnl[1].at("y"), 60.0);
  EXPECT_EQ(pnl[1].at("day"), s.at("calendarDays").at("2025-03-05"));
  // The equity chart opens with an added point on the day before the first trading day, at the
  // plain starting balance.
  EXPECT_EQ(json::to_string(charts.at("equity").at(0)), R"({"x":"2025-03-02","y":10000.0,"start":true})");
  EXPECT_EQ(charts.at("weekly"), charts.at("pnl"));
  EXPECT_EQ(charts.at("today").at(1).at("rowIndex"), 2);
  // The net of 60 on a balance of 10,000 is 0.6%.
  EXPECT_EQ(charts.at("returnPercent"), 0.6);
  // The key is the month and the number of the week in it, counted from 1. The days inside are
  // those with trades, not all seven.
  EXPECT_EQ(s.at("calendarWeeks").at("2025-03:2").at("days"), bj::parse(R"(["2025-03-03","2025-03-05"])"));
  EXPECT_TRUE(s.at("weekGroups").as_object().contains("2025-03-03,2025-03-05"));
  const auto& drawdown = s.at("drawdown");
  EXPECT_EQ(drawdown.at("basis"), "equity");
  EXPECT_EQ(drawdown.at("status"), "unrecovered");
  EXPECT_EQ(drawdown.at("currentPeakValue"), 10100.0);
  // The peak is 10,100 after the first day and the equity now 10,060, so the drop is 40 / 10,100,
  // or 0.4% after rounding.
  EXPECT_EQ(drawdown.at("currentPercent"), 0.4);

  // Without a balance the drawdown is measured on the running P&L, whose peak is 100, and a
  // percentage return can't be given.
  in.starting_balances.clear();
  auto plain = payload(in);
  EXPECT_EQ(plain.at("charts").at("returnPercent"), nullptr);
  EXPECT_EQ(plain.at("drawdown").at("basis"), "pnl");
  EXPECT_EQ(plain.at("drawdown").at("currentPeakValue"), 100.0);
}

TEST(DashboardSnapshot, FiguresOfTheSelection) {
  std::vector<Trade> trades = {trade(1, "A", "2025-03-03", 100), trade(2, "A", "2025-03-04", -40)};
  trades[0].side = "Long";
  // A long from 100 to 102 with its stop at 99 risks 1 and gains 2. The other trade has no prices,
  // so one trade of two has an R value.
  trades[0].entry = 100;
  trades[0].exit = 102;
  trades[0].initial_stop = 99;
  trades[0].setup = "Breakout";
  trades[0].plan_followed = "yes";
  trades[0].confluences = {"A"};
  DashboardFilter f = range(DashboardRange::Week);
  // The view names its own strategy and confluences apart from the filter's strategy list, so the
  // selection still holds both trades.
  f.confluence_view = ConfluenceView{"Breakout", {"A"}};
  auto s = payload(inputs(trades, "all", f));
  EXPECT_EQ(s.at("rCoverage"), bj::parse(R"({"withR":1,"total":2})"));
  EXPECT_EQ(s.at("tradingScore").at("score").is_int64(), true);
  EXPECT_EQ(s.at("direction").at("long").at("trades"), 1);
  EXPECT_EQ(s.at("scoreTrends").at("to"), "2025-03-05");
  // The strategy table of the selection, then the view the strategies page asked for.
  const auto& page = s.at("strategyPage").as_object();
  std::vector<std::string> page_keys;
  for (const auto& kv : page) page_keys.emplace_back(kv.key());
  // The last key is there because the filter asked for a view; the empty workspace above has a
  // page without it.
  EXPECT_EQ(page_keys, (std::vector<std::string>{"rows", "untagged", "totals", "smallSample", "confluenceView"}));
  EXPECT_EQ(page.at("rows").at(0).at("name"), "Breakout");
  EXPECT_EQ(page.at("untagged").at("trades"), 1);
  const auto& view = page.at("confluenceView");
  EXPECT_EQ(view.at("strategy"), "Breakout");
  EXPECT_EQ(view.at("confluences"), bj::parse(R"(["A"])"));
  EXPECT_EQ(view.at("row").at("trades"), 1);
  EXPECT_EQ(view.at("row").at("rTrades"), 1);
  // The label names the whole calendar week up to Sunday, although today is Wednesday.
  EXPECT_EQ(s.at("filter").at("label"), "This week, 3 Mar \u2013 9 Mar 2025");

  // A custom range needs both ends. An empty text counts as no date, and the builder returns an
  // error instead of a payload.
  auto refused = build_dashboard_payload(inputs(trades, "all", custom("2025-03-01", "")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(describe_error(refused.error()), "Choose a end date for the custom range");
}

// The journal's discipline score reaches the trading score and the score cards.
TEST(DashboardSnapshot, ProcessFeedsTheScores) {
  std::vector<Trade> trades = {trade(1, "A", "2025-03-03", 100), trade(2, "A", "2025-03-04", -40),
                               trade(3, "A", "2025-03-04", 20)};
  trades[0].plan_followed = "yes";
  trades[1].plan_followed = "partly";
  trades[2].plan_followed = "no";
  trades[2].mistakes = {"fomo"};
  auto s = payload(inputs(trades));
  const auto& process = s.at("process").as_object();
  EXPECT_EQ(process.at("plan"), bj::parse(R"({"yes":1,"partly":1,"no":1})"));
  // The last member is looked up by position, since finding it by name would not show where it was
  // written.
  EXPECT_EQ((std::prev(process.end()))->key(), "dayNotes");
  // The same figure appears in two forms: the trading score holds it unrounded as its fifth value,
  // and the score card holds it as a whole number. The rounding here takes halves away from zero,
  // as the card does.
  const double discipline = process.at("disciplineScore").as_double();
  EXPECT_EQ(s.at("tradingScore").at("values").at(4), discipline);
  const auto& scores = s.at("scores");
  EXPECT_EQ(scores.at("discipline").at("score"), static_cast<std::int64_t>(std::round(discipline)));
  EXPECT_EQ(scores.at("trading").at("score"), s.at("tradingScore").at("score"));
  // The card repeats the history from `scoreTrends`, so the two places must agree.
  EXPECT_EQ(scores.at("trading").at("history"), s.at("scoreTrends").at("trading").at("history"));
  // Three trades are far below the 20 that two groups of ten would need.
  EXPECT_EQ(s.at("reviewInsight").at("status"), "insufficient");
  EXPECT_EQ(s.at("reviewInsight").at("sampleSize"), 3);
}

// The account picker: every identifier from trades and account rows once, in byte order,
// with display names, counts over all trades, balances, currencies and zones.
TEST(DashboardSnapshot, AccountsFromTradesAndRows) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  // The outer spaces must survive in the displayed name. A name of nothing but white space, as in
  // the rows below, is treated as no name.
  add_account(db, "zeta", "  Prop eval  ", "EUR", "America/Chicago");
  add_account(db, kUuidB, "   ");
  add_account(db, kUuidA, "");
  add_account(db, "blank", " \t");
  // The trades bring in two accounts that have no row of their own, the empty one and
  // "only-trades". The row index of 0 is a placeholder, as the workspace assigns its own numbers.
  for (const char* account : {"zeta", "zeta", "", "only-trades"}) ASSERT_TRUE(insert_trade(db, trade(0, account, "2025-03-01", 1)));
  ASSERT_TRUE(db.execute("INSERT INTO account_balances VALUES ('zeta', 25000, 'x')"));
  ASSERT_TRUE(save_setting(db, "startingBalanceMigration", bj::parse(R"({"legacyBalance":1,"assignedTo":"zeta"})")));

  auto s = snapshot(db, "zeta");
  EXPECT_EQ(s.at("selectedAccount"), "zeta");
  // The old balance has been assigned to an account, so it is no longer reported, unlike one whose
  // `assignedTo` is null.
  EXPECT_EQ(s.at("balance").at("legacy"), nullptr);
  const auto accounts = s.at("accounts").as_array();
  // Four account rows and three accounts with trades make six entries, since "zeta" appears in
  // both.
  ASSERT_EQ(accounts.size(), 6u);
  // Every entry then carries the costs, here none saved.
  const std::string no_costs = R"(,"commissionPerContract":null,"commissionPerRoot":{},"commissionsSkipped":false,)"
                               R"("pointValues":{},"tradesBeforeCommissions":0,"tradesWithRateCommissions":0})";
  // Each expected entry is written without costs. The closing brace is replaced by the shared
  // tail, which starts with a comma and brings its own brace.
  auto expect = [&](std::size_t i, std::string_view json) {
    std::string text(json);
    text.replace(text.size() - 1, 1, no_costs);
    EXPECT_EQ(accounts[i], bj::parse(text)) << i;
  };
  expect(0, R"({"id":"","name":"Unassigned","tradeCount":1,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  // Upper-case hexadecimal digits still make an app identifier (and sort first in byte
  // order); the numbers follow the list.
  EXPECT_EQ(accounts[1].at("id"), kUuidB);
  // An app identifier means nothing to a reader, so an account without a name gets a number
  // instead. The number follows the list order, not the order in which the rows were added.
  EXPECT_EQ(accounts[1].at("name"), "Account 1");
  expect(2, std::string(R"({"id":")") + kUuidA +
                R"(","name":"Account 2","tradeCount":0,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  // This part is compared as text, since the parsed comparison would not notice a changed order of
  // the members.
  EXPECT_EQ(json::to_string(accounts[0]).substr(json::to_string(accounts[0]).find("\"currency\"")),
            R"("currency":"USD","fileTimezone":"local")" + no_costs);
  // This id is not an app identifier, so it serves as the name itself and takes no number.
  expect(3, R"({"id":"blank","name":"blank","tradeCount":0,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  expect(4, R"({"id":"only-trades","name":"only-trades","tradeCount":1,"startingBalance":null,"currency":"USD","fileTimezone":"local"})");
  expect(5, R"({"id":"zeta","name":"  Prop eval  ","tradeCount":2,"startingBalance":25000.0,"currency":"EUR","fileTimezone":"America/Chicago"})");
}

TEST(DashboardSnapshot, StrategiesSettingsAndTodayAfterTheTradingDayStart) {
  TzGuard tz("America/New_York");
  auto db = fixtures::memory_workspace();
  // The values are given by position. The second is the lower-case name used for lookups, which
  // the snapshot does not show.
  ASSERT_TRUE(db.execute("INSERT INTO strategies VALUES ('Breakout','breakout','d','[\"Trend\"]','#fff','c','[\"s1\"]')"));
  ASSERT_TRUE(save_setting(db, "tradingDayStart", bj::value("18:00")));
  // Here the old balance is a plain number rather than an object, and it must come back unchanged
  // in both `balance` and `settings`.
  ASSERT_TRUE(save_setting(db, "startingBalanceMigration", bj::value(5000)));

  // 2024-03-04 19:30 in New York: past the 18:00 start, so the trading day is the 5th.
  FixedClock evening(std::chrono::sys_days(year{2024} / 3 / 5) + std::chrono::minutes(30));
  auto text = build_dashboard(db, "all", range(DashboardRange::ThreeMonths), evening);
  ASSERT_TRUE(text) << describe_error(text.error());
  auto s = bj::parse(*text).as_object();
  EXPECT_EQ(s.at("strategies"), bj::parse(
      R"([{"name":"Breakout","description":"d","confluences":["Trend"],"color":"#fff","created":"c","examples":["s1"]}])"));
  // The range is written in its short form, the one the filter reader also accepts.
  EXPECT_EQ(s.at("filter").at("range"), "3m");
  EXPECT_EQ(s.at("filter").at("today"), "2024-03-05");
  // Three months means the current calendar month and the two before it, from the first day of
  // January, not 90 days back.
  EXPECT_EQ(s.at("filter").at("start"), "2024-01-01");
  EXPECT_EQ(s.at("balance").at("legacy"), 5000);
  EXPECT_EQ(s.at("settings"), bj::parse(R"({"tradingDayStart":"18:00","startingBalanceMigration":5000})"));
}

TEST(DashboardSnapshot, JournalStatusDayNotesAndRecentTrades) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  // Of these trades only the first has a plan answer. The three of account A differ in strategy
  // and month, so the filtered snapshot keeps just one of them.
  Trade planned = trade(0, "A", "2025-03-03", 10);
  planned.setup = "Breakout";
  planned.plan_followed = "yes";
  Trade open_question = trade(0, "A", "2025-03-04", -5);
  open_question.setup = "Scalp";
  Trade earlier = trade(0, "A", "2025-02-10", 3);
  earlier.setup = "Breakout";
  for (const Trade& t : {planned, open_question, earlier, trade(0, "B", "2025-03-05", 1)})
    ASSERT_TRUE(insert_trade(db, t));
  // 3 March has notes in both the journal and a daily recap, with different texts, so the expected
  // note shows which one wins. 4 March has a journal row alone.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO journal(date,daily_notes,emotional_state) VALUES ('2025-03-03','Row notes','Calm'),"
      "('2025-03-04','  Chop  ','');"
      "INSERT INTO recaps(period,period_key,notes,updated) VALUES ('daily','2025-03-03','Recap notes','u');"));
  ASSERT_TRUE(save_setting(db, "journalCardFields", bj::parse(R"({"mindset":false})")));

  DashboardFilter month_of_breakouts = range(DashboardRange::Month);
  month_of_breakouts.strategies = {"Breakout"};
  auto all = snapshot(db, "A");
  auto filtered = snapshot(db, "A", month_of_breakouts);

  // The journal status sees the account, not the strategy or the period.
  EXPECT_EQ(all.at("journalStatus"), filtered.at("journalStatus"));
  // 10 February is the one trading day without notes, and it lies outside the 14-day window, so it
  // counts as missing but not as recent. The open trades are listed oldest first. The latest row
  // index is the highest one, 4, although that trade is the oldest.
  EXPECT_EQ(all.at("journalStatus"),
            bj::parse(R"({"dailyRecaps":{"tradingDays":3,"missing":1,"missingDates":["2025-02-10"],"recentMissing":[],)"
                      R"("windowDays":14},"lastJournalled":"2025-03-03","unjournalled":2,"days":2,"oldest":"2025-02-10",)"
                      R"("newest":"2025-03-04","latestRowIndex":4,"rowIndices":[4,3]})"));

  // The day's notes come from its daily recap.
  EXPECT_EQ(filtered.at("process").at("dayNotes"),
            bj::parse(R"({"days":1,"withNotes":1,"rows":[{"date":"2025-03-03",)"
                      R"("trades":1,"pnl":10.0,"outcome":"win","note":"Recap notes"}]})"));
  // Both March days count: 3 March through its recap and 4 March through its journal row.
  EXPECT_EQ(all.at("process").at("dayNotes").at("withNotes"), 2);

  const auto& recent = all.at("recentTrades").as_array();
  ASSERT_EQ(recent.size(), 3u);
  // Row indices as the workspace numbered them: 2 planned, 3 open question, 4 earlier.
  EXPECT_EQ(recent[0].at("rowIndex"), 3);
  // Without a plan or risk answer there is no level, even with the mindset question off.
  EXPECT_EQ(recent[0].at("execution"), nullptr);
  EXPECT_EQ(recent[1].at("rowIndex"), 2);
  EXPECT_EQ(recent[1].at("execution"), 5);  // the mindset question is off
  // The second trade has another strategy and the third is from February, so the planned trade
  // alone is left.
  EXPECT_EQ(filtered.at("recentTrades").as_array().size(), 1u);
}

// Tag lists count every trade of the workspace, whatever account is selected.
TEST(DashboardSnapshot, TagListsWithTheirUses) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  auto context = journal::create_custom_tag(db, journal::TagKind::Context, "Gap day");
  ASSERT_TRUE(context);
  ASSERT_TRUE(journal::archive_tag(db, journal::TagKind::Context, context->id, true));
  // A built-in tag set this way disappears from the list even though three trades carry it, while
  // the archived custom tag stays and is marked as archived.
  ASSERT_TRUE(journal::upsert_builtin_tag_state(db, journal::TagKind::Context, "trending", false, true));
  auto mistake = journal::create_custom_tag(db, journal::TagKind::Mistake, "Revenge");
  ASSERT_TRUE(mistake);
  for (int i = 0; i < 3; ++i) {
    Trade t = trade(0, i == 0 ? "B" : "A", "2025-03-0" + std::to_string(i + 1), 10);
    t.context = {context->id, "trending"};
    // The repeated tag on this one trade counts twice, which is why "oversized" has two uses
    // below: the count follows the entries, not the trades.
    if (i == 0) t.mistakes = {"oversized", "oversized", mistake->id};
    // The first trade belongs to B and the second to A, so the two uses expected below include the
    // account that is not selected.
    if (i < 2) t.exit_reason = "stop";
    ASSERT_TRUE(insert_trade(db, t));
  }
  auto s = snapshot(db, "A");
  const auto& tags = s.at("journalTags").as_array();
  ASSERT_EQ(tags.size(), 9u);
  // The custom tag comes after the eight before it in the list. Its single use is on a trade of
  // account B.
  EXPECT_EQ(tags.at(8), bj::parse(R"({"id":")" + mistake->id + R"(","label":"Revenge","custom":true,"archived":false,"uses":1})"));
  for (const auto& tag : tags) {
    if (tag.at("id") == "oversized") {
      EXPECT_EQ(tag.at("uses"), 2);
    }
  }
  const auto& contexts = s.at("contextTags").as_array();
  for (const auto& tag : contexts) EXPECT_NE(tag.at("id"), "trending");
  EXPECT_EQ(contexts.back(), bj::parse(R"({"id":")" + context->id + R"(","label":"Gap day","custom":true,"archived":true,"uses":3})"));
  // The flag makes the test fail when the reason is missing from the list; the loop alone would
  // then check nothing.
  bool stop = false;
  for (const auto& tag : s.at("exitReasons").as_array()) {
    if (tag.at("id") != "stop") continue;
    stop = true;
    EXPECT_EQ(tag.at("uses"), 2);
  }
  EXPECT_TRUE(stop);
}

TEST(DashboardSnapshot, AccountCostsAndTheirMarkers) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  add_account(db, "A", "Main");
  AccountCosts costs;
  costs.per_contract = 2.5;
  // The roots are given with NQ first, but the text must list ES first, so the output does not
  // depend on the order of entry.
  costs.per_root = {{"NQ", 5}, {"ES", 4}};
  costs.point_values = {{"ES", 50}};
  ASSERT_TRUE(write_account_costs(db, "A", costs));
  // One trade still waits for commissions and two took them from a rate. The sources "none" and
  // "broker" must fall in neither count.
  for (const char* source : {"calculated:none", "calculated:rate", "calculated:rate", "none", "broker"}) {
    Trade t = trade(0, "A", "2025-03-01", 1);
    t.pnl_source = source;
    ASSERT_TRUE(insert_trade(db, t));
  }
  // Another account is selected, yet the costs of A are still listed, because the account list
  // does not follow the selection.
  auto s = snapshot(db, "B");
  const auto& a = s.at("accounts").at(0).as_object();
  std::string text = json::to_string(a);
  EXPECT_EQ(text.substr(text.find("\"currency\"")),
            R"("currency":"USD","fileTimezone":"local","commissionPerContract":2.5,"commissionPerRoot":{"ES":4.0,"NQ":5.0},)"
            R"("commissionsSkipped":false,"pointValues":{"ES":50.0},"tradesBeforeCommissions":1,"tradesWithRateCommissions":2})");
}

TEST(DashboardSnapshot, MistakeCostOfThePeriod) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  Trade lost = trade(0, "A", "2025-03-04", -50);
  // This trade has a mistake but no plan or risk answer, and its loss counts in the mistake
  // figures all the same.
  lost.mistakes = {"oversized"};
  ASSERT_TRUE(insert_trade(db, lost));
  ASSERT_TRUE(db.execute("INSERT INTO account_balances VALUES ('A', 25000, 'x')"));

  // All time: the cost's own members, then the dashboard's; the history is too short for
  // the 30-day trend.
  auto all = snapshot(db, "A").at("mistakeCost").as_object();
  std::vector<std::string> keys;
  for (const auto& member : all) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mistakeNet", "mistakeTrades", "actual", "without", "start", "points",
                                            "donut", "waterfall", "fixFirst", "journalled", "trend", "pattern",
                                            "equityStart", "period", "previousTags"}));
  EXPECT_EQ(all.at("trend"), bj::parse(R"({"kind":"notEnough","window":"last30"})"));
  // Null means that all time has no period before it. The month below gives an empty array
  // instead, which means there is an earlier period but it has no tags.
  EXPECT_EQ(all.at("previousTags"), nullptr);
  EXPECT_EQ(all.at("equityStart"), 25000.0);
  EXPECT_EQ(all.at("mistakeNet"), -50.0);
  EXPECT_EQ(all.at("fixFirst").at("label"), "Oversized");
  EXPECT_EQ(all.at("period"), bj::parse(R"({"current":"all time","previous":null,"unit":"period"})"));

  // This month with nothing last month: a first period, and no tags before it.
  auto month = snapshot(db, "A", range(DashboardRange::Month)).at("mistakeCost").as_object();
  EXPECT_EQ(month.at("trend"), bj::parse(R"({"kind":"first"})"));
  EXPECT_EQ(month.at("previousTags"), bj::array());
  EXPECT_EQ(month.at("period").at("previous"), "last month");

  // Last month's tags come with the trades of last month only.
  Trade before = trade(0, "A", "2025-02-20", -30);
  before.mistakes = {"moved-stop"};
  // The answer makes this a reviewed trade, which gives the month a basis for comparison.
  before.plan_followed = "no";
  ASSERT_TRUE(insert_trade(db, before));
  // The number assigned by the workspace is read back from the first point of the all-time series,
  // where the February trade is the oldest. It has to be read after the insert.
  const std::string row = json::to_string(snapshot(db, "A").at("mistakeCost").at("points").at(0).at("rowIndex"));
  month = snapshot(db, "A", range(DashboardRange::Month)).at("mistakeCost").as_object();
  // The cost is the loss as a positive number and `net` keeps the sign. The share is 1.0 as this
  // is the only tag of that month.
  EXPECT_EQ(json::to_string(month.at("previousTags")),
            R"([{"id":"moved-stop","label":"Moved stop","cost":30.0,"net":-30.0,"share":1.0,"trades":1,"rowIndices":[)" +
                row + "]}]");
  // The mistakes cost 50 this month against 30 last month. The February trade serves as the
  // comparison and is not added to the count of this month.
  EXPECT_EQ(month.at("trend").at("kind"), "worse");
  EXPECT_EQ(month.at("mistakeTrades"), 1);
}

TEST(DashboardSnapshot, MistakeTrendOverTheLastThirtyDays) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  // The first trade 60 days back; one reviewed mistake trade in each 30-day window.
  ASSERT_TRUE(insert_trade(db, trade(0, "A", "2025-01-04", 10)));
  // The windows run from 5 January to 3 February and from 4 February to 5 March, so the very first
  // trade is in neither and just shows that the history is long enough.
  Trade earlier = trade(0, "A", "2025-01-20", -80);
  earlier.mistakes = {"oversized"};
  earlier.plan_followed = "partly";
  ASSERT_TRUE(insert_trade(db, earlier));
  Trade recent = trade(0, "A", "2025-03-04", -50);
  recent.mistakes = {"oversized"};
  // The older risk answer counts as a review just as the plan answer does, so the two windows
  // cover both kinds.
  recent.risk_followed = true;
  ASSERT_TRUE(insert_trade(db, recent));
  // The cost falls from 80 to 50, hence better by 30. The one reviewed trade in each window has a
  // mistake, so both shares are 1.0 and both rates one in one.
  EXPECT_EQ(json::to_string(snapshot(db).at("mistakeCost").at("trend")),
            R"({"kind":"better","amount":30.0,"share":1.0,"previousShare":1.0,"oneIn":1,"previousOneIn":1,)"
            R"("window":"last30"})");
  // Without a review in the earlier window there is nothing to compare with.
  ASSERT_TRUE(db.execute("UPDATE trades SET plan_followed = '' WHERE date_time = '2025-01-20'"));
  EXPECT_EQ(snapshot(db).at("mistakeCost").at("trend"), bj::parse(R"({"kind":"notEnough","window":"last30"})"));
}

// The strategy views of the snapshot follow the saved strategies and the strategy choice.
TEST(DashboardSnapshot, StrategyViewsUnderTheStrategyChoice) {
  // The three trades cover the three cases: a saved strategy, a setup that was never saved, and no
  // setup.
  std::vector<Trade> trades = {trade(1, "A", "2025-03-01", 100), trade(2, "A", "2025-03-02", 40),
                               trade(3, "A", "2025-03-03", -10)};
  trades[0].setup = "Breakout";
  trades[1].setup = "Scalp";
  DashboardInputs in = inputs(trades);
  Strategy breakout;
  breakout.name = "Breakout";
  in.strategies = {breakout};
  auto all = payload(in);
  // The summary lists the saved strategy alone, while the overview and the details also have a row
  // for "Scalp" and one for the trades without a setup.
  EXPECT_EQ(all.at("strategySummary").at("rows").as_array().size(), 1u);
  EXPECT_EQ(all.at("strategyOverview").as_array().size(), 3u);
  EXPECT_EQ(all.at("strategyDetails").as_array().size(), 3u);
  EXPECT_EQ(all.at("strategyOptions").at("untagged"), 1);

  DashboardFilter untagged;
  // This reserved word selects the trades without a setup. An empty name would not do, because
  // empty names are dropped.
  untagged.strategies = {"__untagged__"};
  in.filter = untagged;
  auto narrowed = payload(in);
  // Breakout is still saved but has no trade in this selection, so its row goes, and the untagged
  // trade is not counted in the total.
  EXPECT_EQ(narrowed.at("strategySummary").at("rows"), bj::array());
  EXPECT_EQ(narrowed.at("strategySummary").at("totalTrades"), 0.0);
  EXPECT_EQ(narrowed.at("strategyOverview").as_array().size(), 1u);
  // The two views name the same group differently, with brackets here and without them in the
  // details.
  EXPECT_EQ(narrowed.at("strategyOverview").at(0).at("name"), "(untagged)");
  EXPECT_EQ(narrowed.at("strategyDetails").at(0).at("name"), "Untagged");
  // The menu still counts every strategy of the account.
  EXPECT_EQ(narrowed.at("strategyOptions").at("strategies").as_array().size(), 2u);
}

TEST(DashboardFilterReading, WordsTypesAndDefaults) {
  auto read = [](std::string_view json) { return read_dashboard_filter(bj::parse(json)); };
  EXPECT_EQ(*read("{}"), DashboardFilter{});
  // The reader ignores a member it does not know, here `startingBalance`, and takes a null end as
  // not set.
  auto full = read(R"({"range":"custom","start":"2024-01-01","end":null,"strategies":["A","__untagged__"],)"
                   R"("confluenceView":{"strategy":"A","confluences":["x"]},"startingBalance":5})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->range, DashboardRange::Custom);
  EXPECT_EQ(full->start, "2024-01-01");
  EXPECT_EQ(full->end, std::nullopt);
  EXPECT_EQ(full->strategies, (std::vector<std::string>{"A", "__untagged__"}));
  EXPECT_EQ(full->confluence_view, (ConfluenceView{"A", {"x"}}));
  // Both spellings are read as the same range.
  EXPECT_EQ(read(R"({"range":"threeMonths"})")->range, DashboardRange::ThreeMonths);
  EXPECT_EQ(read(R"({"range":"3m"})")->range, DashboardRange::ThreeMonths);

  // The words are case-sensitive. Null is refused for the range and the strategies although it is
  // accepted for an end date, and each message names the type that was found.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"range":"Day"})",
       "unknown variant `Day`, expected one of `all`, `day`, `week`, `month`, `3m`, `threeMonths`, `custom`"},
      {R"({"range":null})", "invalid type: null, expected a string"},
      {R"({"strategies":null})", "invalid type: null, expected a sequence"},
      {R"({"start":3})", "invalid type: integer `3`, expected a string"},
      {R"({"confluenceView":[]})", "invalid type: sequence, expected struct ConfluenceView"},
      {R"([])", "invalid type: sequence, expected struct DashboardFilter"},
  };
  for (const auto& [json, message] : refused) {
    auto r = read(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), message) << json;
  }
}

// The payload's quick paths (pre-quoted keys, room taken ahead, number shortcuts) must
// write what the plain writer writes for the same values: read back and written again by
// the generic writer, a payload of a few hundred generated trades in five accounts, with
// balances, mistakes, strategies and text that needs escapes, gives the same bytes.
TEST(DashboardSnapshot, PayloadTextIsThePlainWritersText) {
  std::vector<Trade> trades;
  for (int i = 0; i < 600; ++i) trades.push_back(fixtures::imported_trade(i));
  // Covers characters that JSON has to escape. The space after \x01 also ends the hexadecimal
  // escape, which would otherwise take in the "e" of "end".
  trades[3].notes = "quote \" backslash \\ tab \t line\n\x01 end";
  trades[5].setup = " Breakout ";
  trades[7].mistakes = {"fomo", "oversized"};
  // These values are hard for a number shortcut: a negative zero, a size where the exponent form
  // may start, a sum that needs 17 digits to read back exactly, and a large amount with half a
  // cent.
  trades[8].net_pnl = -0.0;
  trades[9].net_pnl = 1e16;
  trades[10].net_pnl = 0.1 + 0.2;
  trades[11].net_pnl = -123456.785;
  DashboardInputs in = inputs(std::move(trades));
  in.today = year{2024} / 6 / 28;
  // Every account gets a balance because a single missing one would empty the equity figures and
  // leave their writers untested.
  for (const char* account : {"acct-eval-50k", "acct-funded-100k", "acct-eval-25k", "acct-personal", "acct-funded-150k"})
    in.starting_balances.emplace(account, 50000.0);
  Strategy s;
  s.name = "Breakout";
  s.confluences = {"VWAP", "Trend"};
  in.strategies.push_back(s);
  auto text = build_dashboard_payload(in);
  ASSERT_TRUE(text) << describe_error(text.error());
  // A minimum size guards against a nearly empty payload, which would pass the comparison without
  // testing much.
  EXPECT_GT(text->size(), 100000u);
  auto read = json::parse_text(*text);  // the app's reader: numbers read back exactly
  ASSERT_TRUE(read);
  const std::string again = json::to_string(*read);
  // Finds the first byte that differs, so that a failure prints some 400 characters around it
  // instead of two very long texts.
  std::size_t at = 0;
  while (at < again.size() && at < text->size() && again[at] == (*text)[at]) ++at;
  EXPECT_EQ(at, text->size()) << text->substr(at > 300 ? at - 300 : 0, 400) << "\n---\n" << again.substr(at > 300 ? at - 300 : 0, 400);
}

// The snapshot text of a small but varied workspace, under several account and filter
// choices, byte for byte as stored in tests/fixtures/dashboard/: the quick writers and
// the shortcuts of the figures may change how the text is made, never what it says. After
// a change meant to alter the snapshot, run this test once with QUILLMARK_UPDATE_GOLDEN=1
// to store the new texts, and read their difference before committing them.
TEST(DashboardSnapshot, TextOfAVariedWorkspaceIsUnchanged) {
  TzGuard tz("UTC");
  auto db = fixtures::memory_workspace();
  // Two entries differ from the saved "Breakout" by spaces or by case, and one is empty, so the
  // matching of names is part of the stored text.
  static const char* const setups[] = {"Opening drive", " Breakout ", "Reversal", "", "Fade", "breakout"};
  static const char* const mindsets[] = {"calm", "hesitant", "impulsive", "tilted", ""};
  static const char* const plans[] = {"yes", "partly", "no", ""};
  for (int i = 0; i < 160; ++i) {
    Trade t = fixtures::imported_trade(i * 97);
    // Fixed identifiers keep the text the same from run to run. Nine zeros and three digits fill
    // the last group of twelve, from 100 to 259.
    t.trade_id = "00000000-0000-4000-8000-" + std::string(9, '0') + std::to_string(100 + i);
    // The lists have six, five and four entries, so the combinations repeat only after 60 trades.
    // The odd divisors below spread the special cases over them in the same way.
    t.setup = setups[i % 6];
    t.mindset = mindsets[i % 5];
    t.plan_followed = plans[i % 4];
    if (i % 3 == 0) t.mistakes = {i % 2 ? "oversized" : "fomo", "early-exit"};
    if (i % 7 == 0) t.confluences = {"VWAP"};
    if (i % 5 == 1) t.emotional_state = "Anxious";
    // The stop lies 2 points on the losing side of the entry and the target 4 on the winning side,
    // so the signs turn for a short. The entry is read without a check, so the generated trade
    // must have one.
    if (i % 6 == 2) {
      t.initial_stop = *t.entry - (t.side == "Long" ? 2.0 : -2.0);
      t.target = *t.entry + (t.side == "Long" ? 4.0 : -4.0);
    }
    if (i % 11 == 3) t.exit_reason = "target";
    if (i % 13 == 4) t.context = {"trend-day"};
    if (i % 17 == 5) t.net_pnl.reset();  // unresolved
    // Leaves the trade with a bare date, which sorts before the timed trades of its day.
    if (i % 19 == 6) {
      t.date = t.entry_time.substr(0, 10);
      t.entry_time.clear();
    }
    // A profit of less than half a cent: above zero, but shown as 0.00 when rounded.
    if (i % 23 == 7) t.net_pnl = 0.004;
    // The outcome is set by hand here, whatever the P&L says.
    if (i % 29 == 8) t.outcome_override = "breakeven";
    if (i == 9) t.notes = "quote \" backslash \\ tab \t line\n\x01 end";
    if (i == 10) t.net_pnl = -123456.785;
    // The one trade without an account among the 160, which gives the choice of the empty account
    // something to show.
    if (i == 12) t.account.clear();
    ASSERT_TRUE(insert_trade(db, t)) << i;
  }
  // Its entry time is a word that can't be read as a time and its exit time is empty, to cover a
  // trade without a usable time.
  Trade undated = fixtures::imported_trade(5);
  undated.entry_time = "soon";
  undated.exit_time.clear();
  undated.trade_id = "00000000-0000-4000-8000-000000000999";
  ASSERT_TRUE(insert_trade(db, undated));
  for (const char* account : {"acct-eval-50k", "acct-funded-100k", "acct-eval-25k", "acct-personal"})
    ASSERT_TRUE(db.execute("INSERT INTO account_balances VALUES (?1, 50000, 'x')", account));
  // None of the setups above is "Trend day", so this strategy is saved without a trade among the
  // 160.
  for (const char* name : {"Opening drive", "Breakout", "Trend day"})
    ASSERT_TRUE(db.execute("INSERT INTO strategies(name,lookup_name,description,confluences,color,created) "
                           "VALUES (?1,lower(?1),'',?2,'#4f8','2020-01-01T00:00:00+00:00')",
                           name, R"(["VWAP","Trend","Volume"])"));
  // The month takes d % 9 and the day d % 10, a pair that repeats only after 90 steps, so the 20
  // dates all differ; d = 1 gives 2020-02-11. The days run from 10 to 19 and exist in every month.
  for (int d = 1; d <= 20; ++d)
    ASSERT_TRUE(db.execute("INSERT OR REPLACE INTO journal VALUES (?1,'Followed the plan','Calm')",
                           std::string("2020-0") + std::to_string(1 + d % 9) + "-1" + std::to_string(d % 10)));
  ASSERT_TRUE(save_setting(db, "tradingDayStart", bj::value("18:00")));
  // One account has its own rule based on R, while the others use the default of 5 dollars, so
  // both ways of judging a breakeven trade take part.
  ASSERT_TRUE(save_setting(db, "breakeven", bj::parse(R"({"default":{"mode":"dollar","amount":5},)"
                                                      R"("accounts":{"acct-eval-50k":{"mode":"r","amount":10,"r":0.1}}})")));
  // The start date lies before all trades, so the rule holds for the whole history.
  ASSERT_TRUE(db.execute("INSERT INTO account_rule_versions VALUES ('acct-eval-50k','dailyLossLimit','0000-01-01',"
                         R"('{"kind":"dailyLossLimit","limit":300}'))"));
  ASSERT_TRUE(db.execute("INSERT INTO account_rule_versions VALUES ('acct-eval-50k','maxTradesPerDay','0000-01-01',"
                         R"('{"kind":"maxTradesPerDay","limit":1}'))"));

  DashboardFilter three_months = range(DashboardRange::ThreeMonths);
  three_months.strategies = {"Breakout", "__untagged__"};
  DashboardFilter with_view = custom("2020-02-01", "2020-09-30");
  with_view.strategies = {" Opening drive "};
  with_view.confluence_view = ConfluenceView{"Opening drive", {"VWAP"}};
  const std::pair<const char*, DashboardFilter> choices[] = {
      {"all", {}}, {"acct-eval-50k", range(DashboardRange::Month)}, {"all", three_months},
      {"acct-funded-100k", with_view}, {"", {}}, {"all", range(DashboardRange::Week)}};
  // At 15:00 UTC the 18:00 start of the trading day has not been reached, so today is still 20
  // November.
  FixedClock clock(std::chrono::sys_days{year{2020} / 11 / 20} + std::chrono::hours{15});
  // The mere presence of the variable turns on the update, whatever its value.
  const bool update = std::getenv("QUILLMARK_UPDATE_GOLDEN") != nullptr;
  int n = 0;
  for (const auto& [account, filter] : choices) {
    // The file name comes from the position in the list, so a new choice belongs at the end;
    // inserting one earlier would compare the later choices with the wrong files.
    const std::string name = "dashboard/snapshot-" + std::to_string(n++) + ".json";
    auto text = build_dashboard(db, account, filter, clock);
    ASSERT_TRUE(text) << describe_error(text.error());
    if (update) {
      // Binary mode keeps the bytes as they are on every platform, which a comparison byte by byte
      // needs. In this mode nothing is compared.
      std::ofstream(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/" + name, std::ios::binary) << *text;
      continue;
    }
    const std::string stored = fixtures::fixture_text(name);
    std::size_t at = 0;
    while (at < stored.size() && at < text->size() && stored[at] == (*text)[at]) ++at;
    // Both texts must end at the same byte; otherwise one that is merely the beginning of the
    // other would pass.
    EXPECT_TRUE(at == stored.size() && at == text->size())
        << name << " differs at byte " << at << ":\n"
        << text->substr(at > 200 ? at - 200 : 0, 400) << "\n--- stored ---\n"
        << stored.substr(at > 200 ? at - 200 : 0, 400);
  }
}

}  // namespace
}  // namespace quillmark::core::dashboard
