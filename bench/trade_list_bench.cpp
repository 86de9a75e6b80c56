// The trade list that every dashboard call starts from: load_trades over 100,000 stored
// trades, beside a bare SELECT loop over the same rows that only touches each cell, which
// is the floor any reader of the table pays. The commands that read the whole list and add
// one pass on top (the trades page's summary of every row, the risk figures of one trade)
// are timed through the dispatcher beside it.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <fmt/core.h>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "bench/bench_support.h"
#include "core/clock.h"
#include "core/dashboard/calendar_days.h"
#include "core/dashboard/drawdown.h"
#include "core/dashboard/periods.h"
#include "core/dashboard/presentation.h"
#include "core/dashboard/process.h"
#include "core/dashboard/review_insight.h"
#include "core/dashboard/snapshot.h"
#include "core/dashboard/strategy_details.h"
#include "core/dashboard/tag_lists.h"
#include "core/dashboard/trade_series.h"
#include "core/db.h"
#include "core/goals/calendar.h"
#include "core/goals/inputs.h"
#include "core/goals/periods.h"
#include "core/goals/recap_list.h"
#include "core/goals/recaps.h"
#include "core/goals/records.h"
#include "core/goals/status.h"
#include "core/day_key.h"
#include "core/journal/day.h"
#include "core/journal/preview.h"
#include "core/insights/rules.h"
#include "core/journal_rows.h"
#include "core/metrics/analytics.h"
#include "core/metrics/day_scores.h"
#include "core/metrics/discipline_score.h"
#include "core/metrics/score_trends.h"
#include "core/metrics/sessions.h"
#include "core/metrics/streaks.h"
#include "core/metrics/symbols.h"
#include "core/metrics/trading_score.h"
#include "core/metrics/violation_index.h"
#include "core/mistakes/cost.h"
#include "core/mistakes/pattern.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/recaps/day_story.h"
#include "core/recaps/month_story.h"
#include "core/rules/contexts.h"
#include "core/settings.h"
#include "core/showcase/achievements.h"
#include "core/showcase/card_data.h"
#include "core/showcase/counters.h"
#include "core/showcase/state.h"
#include "core/showcase/store.h"
#include "core/showcase/sync.h"
#include "core/showcase/xp.h"
#include "core/strategies/page.h"
#include "core/strategies/table.h"
#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/test_shell.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;
namespace bj = boost::json;

namespace {

const int kTrades = quillmark::bench::size(100'000, 300);

void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(s.error()).c_str());
    std::exit(1);
  }
}

// Every account with all eight rule kinds, some changed or removed along the way, a
// starting balance and its own trading-day start.
void add_account_rules(Database& db) {
  const char* const versions[][3] = {
      {"dailyLossLimit", "0000-01-01", R"({"kind":"dailyLossLimit","limit":1500})"},
      {"dailyLossLimit", "2024-01-01", R"({"kind":"dailyLossLimit","limit":2,"unit":"percent","severity":"soft"})"},
      {"maxDrawdown", "0000-01-01", R"({"kind":"maxDrawdown","limit":4000,"mode":"trailingUntilBuffer","buffer":500})"},
      {"maxDrawdown", "2025-06-01", R"({"kind":"maxDrawdown","limit":3000,"mode":"eodTrailing"})"},
      {"maxLossPerTrade", "0000-01-01", R"({"kind":"maxLossPerTrade","limit":400})"},
      {"maxTradesPerDay", "2021-03-01", R"({"kind":"maxTradesPerDay","limit":6})"},
      {"lossStreak", "0000-01-01", R"({"kind":"lossStreak","limit":3,"severity":"soft"})"},
      {"lossStreak", "2026-01-01", nullptr},
      {"tradingHours", "0000-01-01", R"({"kind":"tradingHours","limit":1,"windows":[{"start":"08:30","end":"16:00"},{"start":"22:00","end":"02:00"}]})"},
      {"profitTarget", "0000-01-01", R"({"kind":"profitTarget","limit":3000,"severity":"goal"})"},
      {"minimumTradingDays", "0000-01-01", R"({"kind":"minimumTradingDays","limit":10,"severity":"goal"})"},
  };
  for (const char* account : {"acct-eval-50k", "acct-funded-100k", "acct-eval-25k", "acct-personal", "acct-funded-150k"}) {
    auto r = db.execute("INSERT INTO account_balances VALUES (?1,50000,'2020-01-01T00:00:00+00:00')", account);
    if (r) r = db.execute("INSERT INTO account_rule_settings VALUES (?1,'17:00','challenge','')", account);
    for (const auto& v : versions) {
      if (!r) break;
      r = db.execute("INSERT INTO account_rule_versions VALUES (?1,?2,?3,?4)", account, v[0], v[1],
                     v[2] ? std::optional<std::string_view>(v[2]) : std::nullopt);
    }
    if (!r) check(std::unexpected(r.error()), "rules");
  }
}

// 200 days of journal notes, recaps and the five strategies the figures group by.
void add_journal_and_strategies(Database& db) {
  for (int d = 0; d < 200; ++d) {
    std::string date = fmt::format("2020-{:02}-{:02}", 1 + d / 28 % 12, 1 + d % 28);
    auto r = db.execute("INSERT OR REPLACE INTO journal VALUES (?1,?2,'Calm')", date,
                        "Followed the plan until lunch, then forced two trades.");
    if (!r) check(std::unexpected(r.error()), "journal");
  }
  // Daily recaps for every other of those days (hiding their journal notes) and the weeks.
  for (int d = 0; d < 200; d += 2) {
    std::string date = fmt::format("2020-{:02}-{:02}", 1 + d / 28 % 12, 1 + d % 28);
    auto r = db.execute("INSERT OR REPLACE INTO recaps(period,period_key,rating,went_well,notes,updated,written) "
                        "VALUES ('daily',?1,4,'Waited for the setup','Clean morning','2020-01-01T00:00:00Z',?1)",
                        date);
    if (r) r = db.execute("INSERT OR REPLACE INTO recaps(period,period_key,focus,updated) VALUES "
                          "('weekly',?1,'Size down after a loss','2020-01-01T00:00:00Z')",
                          fmt::format("2020-W{:02}", 1 + d / 7 % 52));
    if (!r) check(std::unexpected(r.error()), "recaps");
  }
  for (const char* name : {"Opening drive", "Breakout", "Reversal", "Trend day", "Fade"}) {
    auto r = db.execute("INSERT INTO strategies(name,lookup_name,description,confluences,color,created) "
                        "VALUES (?1,lower(?1),'',?2,'#4f8','2020-01-01T00:00:00+00:00')",
                        name, R"(["VWAP","Trend","Volume"])");
    if (!r) check(std::unexpected(r.error()), "strategy");
  }
}

// The goal history of a trader who kept goals for ten years: the five defaults plus eight
// custom goals (five daily, two weekly, one monthly), each answered in every period of the
// ten years before the last trading day, and a daily, weekly and monthly recap of every
// period. Defined with the goal benchmarks below.
void add_goal_history(Database& db);

struct Workspace {
  quillmark::fixtures::TempDir dir;
  Database db;

  Workspace() {
    auto opened = open_database(dir / "quillmark.sqlite3");
    if (!opened) check(std::unexpected(opened.error()), "open");
    db = std::move(*opened);
    auto tx = Transaction::begin(db);
    if (!tx) check(std::unexpected(tx.error()), "begin");
    for (int i = 0; i < kTrades; ++i) check(insert_trade(db, quillmark::fixtures::imported_trade(i)), "insert");
    check(save_setting(db, "tradingDayStart", "18:00"), "setting");
    auto rules = json::parse(R"({"default":{"mode":"dollar","amount":5},
                                 "accounts":{"acct-eval-50k":{"mode":"r","amount":10,"r":0.1}}})");
    check(save_setting(db, "breakeven", *rules), "setting");
    add_account_rules(db);
    add_journal_and_strategies(db);
    add_goal_history(db);
    check(tx->commit(), "commit");
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void BM_LoadTrades(benchmark::State& state) {
  Database& db = workspace().db;
  for (auto _ : state) {
    auto trades = load_trades(db);
    if (!trades || trades->size() != static_cast<std::size_t>(kTrades)) state.SkipWithError("load_trades failed");
    benchmark::DoNotOptimize(trades);
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_BareSelect(benchmark::State& state) {
  Database& db = workspace().db;
  for (auto _ : state) {
    if (quillmark::bench::bare_select_trades(db) != static_cast<std::size_t>(kTrades))
      state.SkipWithError("bare select read the wrong number of rows");
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

// What the rule and score benchmarks start from: the loaded trades and rule contexts, and
// the last trading day of the list as "today".
struct ScoreInputs {
  std::vector<Trade> trades;
  RuleContexts contexts;
  boost::json::object settings;
  std::vector<Strategy> strategies;
  metrics::RuleViolationIndex index;
  std::chrono::year_month_day last_day{};
  WallClock now{};
  FixedClock clock{TimePoint{}};

  ScoreInputs() {
    Database& db = workspace().db;
    auto t = load_trades(db);
    auto c = load_rule_contexts(db);
    auto s = load_settings(db);
    auto st = load_strategies(db);
    if (!t || !c || !s || !st) check(Status(std::unexpected(CoreError::database("load"))), "score inputs");
    trades = std::move(*t);
    contexts = std::move(*c);
    settings = std::move(*s);
    strategies = std::move(*st);
    for (const auto& trade : trades) {
      auto d = parse_date(trade.day);
      if (d && *d > last_day) last_day = *d;
    }
    now = WallClock{last_day, TimeOfDay{15, 0, 0}};
    index = metrics::collect_rule_violations(trades, contexts, settings, now);
    clock.set(std::chrono::sys_days{last_day} + std::chrono::hours{15});
  }
};

ScoreInputs& score_inputs() {
  static ScoreInputs inputs;
  return inputs;
}

void BM_CollectRuleViolations(benchmark::State& state) {
  ScoreInputs& in = score_inputs();
  for (auto _ : state) {
    auto index = metrics::collect_rule_violations(in.trades, in.contexts, in.settings, in.now);
    if (index.violated_rows.empty()) state.SkipWithError("no rule was broken");
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_ScoreTrends(benchmark::State& state) {
  ScoreInputs& in = score_inputs();
  auto refs = metrics::trade_refs(in.trades);
  for (auto _ : state) {
    auto trends = metrics::score_trends(refs, in.last_day, in.strategies, in.index);
    if (trends.at("trading").at("last30").is_null()) state.SkipWithError("no trading score");
    benchmark::DoNotOptimize(trends);
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

// The whole call as the journal makes it: contexts, settings, strategies, the rule
// evaluation of every account and the two windows.
void BM_DayScores(benchmark::State& state) {
  ScoreInputs& in = score_inputs();
  set_default_clock(&in.clock);
  const std::string day = format_date(in.last_day);
  for (auto _ : state) {
    auto scores = metrics::day_scores(workspace().db, in.trades, day);
    if (!scores || scores->is_null()) state.SkipWithError("day_scores failed");
    benchmark::DoNotOptimize(scores);
  }
  set_default_clock(nullptr);
  state.SetItemsProcessed(state.iterations() * kTrades);
}

// The application on a second connection to the benchmark's workspace, answering commands
// as the page's bridge hands them over (arguments already parsed).
struct CommandHost {
  quillmark::desktop::TestShell shell;
  quillmark::desktop::App app{shell};
  std::unique_ptr<quillmark::desktop::Dispatcher> dispatcher;
  bj::value every_row;  // {"rowIndices": [every stored row]}
  bj::value last_trade_risk;
  std::size_t last_reply_bytes = 0;

  CommandHost() {
    Workspace& w = workspace();
    auto db = open_database(w.dir / "quillmark.sqlite3");
    if (!db) check(std::unexpected(db.error()), "open");
    app.values().emplace<quillmark::desktop::AppState>(w.dir.path(), std::move(*db));
    dispatcher = std::make_unique<quillmark::desktop::Dispatcher>(app);
    auto trades = load_trades(w.db);
    if (!trades) check(std::unexpected(trades.error()), "load");
    bj::array rows;
    for (const Trade& t : *trades) rows.push_back(t.row_index);
    every_row = bj::object{{"rowIndices", std::move(rows)}};
    last_trade_risk = bj::object{{"rowIndex", trades->back().row_index}, {"stop", *trades->back().entry - 2.5},
                                 {"target", *trades->back().entry + 5}};
  }

  // Runs the command; false when it answered an error.
  bool run(const char* command, const bj::value& args) {
    bool ok = false;
    quillmark::desktop::Request request(command, args, [&](quillmark::desktop::ReplyMessage m) {
      ok = m.kind == quillmark::desktop::ReplyMessage::Kind::Json;
      last_reply_bytes = m.text.size();
      benchmark::DoNotOptimize(m.text.data());
    });
    dispatcher->handle(std::move(request));
    return ok;
  }
};

CommandHost& command_host() {
  static CommandHost h;
  return h;
}

void BM_TradeSummaryOfEveryRow(benchmark::State& state) {
  CommandHost& h = command_host();
  for (auto _ : state)
    if (!h.run("trade_summary", h.every_row)) state.SkipWithError("trade_summary failed");
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_TradeRiskOfTheLastTrade(benchmark::State& state) {
  CommandHost& h = command_host();
  for (auto _ : state)
    if (!h.run("trade_risk", h.last_trade_risk)) state.SkipWithError("trade_risk failed");
  state.SetItemsProcessed(state.iterations() * kTrades);
}

}  // namespace

BENCHMARK(BM_LoadTrades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_CollectRuleViolations)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_ScoreTrends)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DayScores)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_TradeSummaryOfEveryRow)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_TradeRiskOfTheLastTrade)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));

// ---- analytics ---------------------------------------------------------------------------
// The dashboard's figures over the same loaded trades: the analytics payload from the list
// to the finished JSON text, and the five analysis breakdowns over the resolved pairs.

namespace {

namespace metrics = quillmark::core::metrics;

struct Figures {
  std::vector<Trade> trades;
  std::vector<JournalEntry> journal;
  std::vector<Strategy> strategies;
  std::vector<metrics::TradePnl> pairs;
  double heap_per_trade = 0;  // bytes the loaded list holds outside the records themselves

  Figures() {
    Database& db = workspace().db;
    // Allocated bytes, the large blocks malloc maps on its own included.
    auto in_use = [] {
      struct mallinfo2 m = mallinfo2();
      return static_cast<double>(m.uordblks + m.hblkhd);
    };
    double before = in_use();
    auto loaded = load_trades(db);
    if (!loaded) check(std::unexpected(loaded.error()), "load");
    trades = std::move(*loaded);
    double records = static_cast<double>(trades.capacity() * sizeof(Trade));
    heap_per_trade = (in_use() - before - records) / static_cast<double>(trades.size());
    for (int d = 0; d < 200; ++d) {
      char date[16];
      std::snprintf(date, sizeof date, "2020-%02d-%02d", 1 + d / 28 % 12, 1 + d % 28);
      journal.push_back({date, "Followed the plan until lunch, then forced two trades.", "Calm"});
    }
    for (const char* name : {"Opening drive", "Breakout", "Reversal", "Trend day", "Fade"}) {
      Strategy s;
      s.name = name;
      s.confluences = {"VWAP", "Trend", "Volume"};
      strategies.push_back(std::move(s));
    }
    for (const Trade& t : trades)
      if (auto p = resolved_pnl(t)) pairs.push_back({&t, *p});
  }
};

Figures& figures() {
  static Figures f;
  return f;
}

void BM_Analytics(benchmark::State& state) {
  Figures& f = figures();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto payload = metrics::build_analytics(f.trades, f.journal, f.strategies, std::chrono::year{2024} / 6 / 1);
    bytes = payload.json.size();
    benchmark::DoNotOptimize(payload);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.counters["sizeof_trade"] = static_cast<double>(sizeof(Trade));
  state.counters["heap_per_trade"] = f.heap_per_trade;
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_AnalysisBreakdowns(benchmark::State& state) {
  Figures& f = figures();
  auto windows = metrics::default_session_windows();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    json::Writer out(text);
    out.begin_array();
    metrics::time_session_stats(out, f.pairs, windows);
    metrics::outcome_streaks(out, f.pairs);
    metrics::symbol_stats(out, f.pairs);
    metrics::direction_stats(out, f.pairs);
    metrics::habit_streaks(out, f.pairs);
    out.end_array();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.pairs.size()));
}

}  // namespace

BENCHMARK(BM_Analytics)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_AnalysisBreakdowns)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- dashboard ---------------------------------------------------------------------------
// The dashboard snapshot of every account over all time from its loaded inputs to the
// finished text, its two per-trade series alone, and the whole command with its loads. Each
// against load_trades of the same rows (BM_LoadTrades above).

namespace {

namespace dashboard = quillmark::core::dashboard;

// CPU time of the whole process (every thread) in seconds.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The best of five load_trades runs, by the clock and by CPU time: the floors the ratios
// below divide by. On a loaded machine the CPU ratio is the steadier of the two.
struct LoadFloor {
  double wall = 1e9, cpu = 1e9;
};

const LoadFloor& load_trades_floor() {
  static const LoadFloor best = [] {
    LoadFloor b;
    for (int i = 0; i < 5; ++i) {
      double cpu = process_cpu_seconds();
      auto start = std::chrono::steady_clock::now();
      auto trades = load_trades(workspace().db);
      if (!trades) check(std::unexpected(trades.error()), "load");
      b.wall = std::min(b.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      b.cpu = std::min(b.cpu, process_cpu_seconds() - cpu);
    }
    return b;
  }();
  return best;
}

double load_trades_seconds() { return load_trades_floor().wall; }

struct DashboardBenchInputs {
  dashboard::DashboardInputs inputs;
  bj::object settings;
  FixedClock clock{TimePoint{}};
  DashboardBenchInputs() {
    clock.set(std::chrono::sys_days{score_inputs().last_day} + std::chrono::hours{15});
    auto loaded = dashboard::load_dashboard_inputs(workspace().db, "all", std::nullopt, clock, settings);
    if (!loaded) check(std::unexpected(loaded.error()), "dashboard inputs");
    inputs = std::move(*loaded);
  }
};

DashboardBenchInputs& dashboard_inputs() {
  static DashboardBenchInputs in;
  return in;
}

void report_ratio(benchmark::State& state, double seconds_per_run) {
  state.counters["ratio_to_load_trades"] = seconds_per_run / load_trades_seconds();
}

// Times `write` filling one text; reports its size and the ratio to load_trades.
template <class Write>
void time_writer(benchmark::State& state, Write write) {
  std::string text;
  double seconds = 0;
  for (auto _ : state) {
    text.clear();
    auto start = std::chrono::steady_clock::now();
    json::Writer out(text);
    write(out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

// With QUILLMARK_DASHBOARD_DUMP naming a folder, the payload texts of the bench workspace
// under a few account and filter choices are written there (payload-<n>.json), so that a
// change to the writers can be checked byte for byte against the texts from before it.
void dump_dashboard_payloads(DashboardBenchInputs& d) {
  const char* folder = std::getenv("QUILLMARK_DASHBOARD_DUMP");
  if (!folder || !*folder) return;
  dashboard::DashboardFilter month;
  month.range = dashboard::DashboardRange::Month;
  dashboard::DashboardFilter three_months;
  three_months.range = dashboard::DashboardRange::ThreeMonths;
  three_months.strategies = {"Breakout", "__untagged__"};
  dashboard::DashboardFilter custom;
  custom.range = dashboard::DashboardRange::Custom;
  custom.start = "2021-01-04";
  custom.end = "2022-06-30";
  custom.strategies = {"Opening drive"};
  custom.confluence_view = dashboard::ConfluenceView{"Opening drive", {"VWAP", "Trend"}};
  const std::pair<const char*, dashboard::DashboardFilter> choices[] = {
      {"all", {}}, {"acct-eval-50k", month}, {"all", three_months}, {"acct-funded-100k", custom}, {"", {}}};
  const dashboard::DashboardFilter kept_filter = d.inputs.filter;
  const std::string kept_account = d.inputs.account_id;
  int n = 0;
  for (const auto& [account, filter] : choices) {
    d.inputs.account_id = account;
    d.inputs.filter = filter;
    auto text = dashboard::build_dashboard_payload(d.inputs);
    if (!text) check(std::unexpected(text.error()), "dashboard payload");
    const std::string path = fmt::format("{}/payload-{}.json", folder, n++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text->data(), 1, text->size(), f) != text->size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }
  d.inputs.filter = kept_filter;
  d.inputs.account_id = kept_account;
}

void BM_DashboardPayload(benchmark::State& state) {
  DashboardBenchInputs& d = dashboard_inputs();
  std::size_t bytes = 0;
  double seconds = 0, cpu_seconds = 0;
  for (auto _ : state) {
    double cpu = process_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    auto text = dashboard::build_dashboard_payload(d.inputs);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds += process_cpu_seconds() - cpu;
    if (!text) state.SkipWithError("build_dashboard_payload failed");
    else bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  dump_dashboard_payloads(d);
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
  // The work of every thread that builds it, against load_trades' work.
  state.counters["cpu_ratio_to_load_trades"] =
      cpu_seconds / static_cast<double>(state.iterations()) / load_trades_floor().cpu;
}

void BM_DashboardTradeSeries(benchmark::State& state) {
  DashboardBenchInputs& d = dashboard_inputs();
  auto refs = metrics::trade_refs(d.inputs.trades);
  dashboard::sort_trades_by_day(refs);
  auto resolved = dashboard::resolved_day_trades(refs);
  std::string text;
  double seconds = 0;
  for (auto _ : state) {
    text.clear();
    auto start = std::chrono::steady_clock::now();
    json::Writer out(text);
    out.begin_object();
    dashboard::pnl_and_equity_series(out, resolved, std::nullopt, 250000.0);
    out.end_object();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["series_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

// The day lines, sparklines, monthly bars and calendar weeks from the analytics figures.
void BM_DashboardPresentation(benchmark::State& state) {
  DashboardBenchInputs& d = dashboard_inputs();
  auto refs = metrics::trade_refs(d.inputs.trades);
  dashboard::sort_trades_by_day(refs);
  std::string scratch;
  json::Writer analytics(scratch);
  analytics.begin_object();
  const metrics::AnalyticsFigures figures =
      metrics::write_analytics_members(analytics, refs, d.inputs.journal_days, d.inputs.strategies, d.inputs.today);
  const dashboard::CalendarDays days = dashboard::build_calendar_days(refs);
  std::string text;
  double seconds = 0;
  for (auto _ : state) {
    text.clear();
    auto start = std::chrono::steady_clock::now();
    json::Writer out(text);
    out.begin_object();
    dashboard::shape_presentation(
        out, {figures.calendar, figures.total, refs, d.inputs.today, 250000, true, &days, &figures.rows.daily_trades});
    out.end_object();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["days"] = static_cast<double>(figures.calendar.size());
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

// The drawdown object with its underwater series of one point per trade.
void BM_DashboardDrawdown(benchmark::State& state) {
  DashboardBenchInputs& d = dashboard_inputs();
  auto refs = metrics::trade_refs(d.inputs.trades);
  dashboard::sort_trades_by_day(refs);
  auto resolved = dashboard::resolved_day_trades(refs);
  time_writer(state, [&](json::Writer& out) { dashboard::build_drawdown(out, resolved, "equity", 250000); });
}

// The strategy cards: figures, running line and points of every setup.
void BM_DashboardStrategyDetails(benchmark::State& state) {
  DashboardBenchInputs& d = dashboard_inputs();
  auto refs = metrics::trade_refs(d.inputs.trades);
  dashboard::sort_trades_by_day(refs);
  auto resolved = dashboard::resolved_day_trades(refs);
  time_writer(state, [&](json::Writer& out) { dashboard::build_strategy_details(out, resolved, d.inputs.strategies); });
}

void BM_DashboardCommand(benchmark::State& state) {
  CommandHost& h = command_host();
  set_default_clock(&dashboard_inputs().clock);
  const bj::value args = bj::object{};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!h.run("dashboard", args)) state.SkipWithError("dashboard failed");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  set_default_clock(nullptr);
  state.counters["reply_bytes"] = static_cast<double>(h.last_reply_bytes);
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_DashboardPayload)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_DashboardTradeSeries)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DashboardPresentation)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DashboardDrawdown)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DashboardStrategyDetails)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DashboardCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));

// ---- journal process figures and the review insight --------------------------------------
// Over the dashboard's 100,000 trades as loaded (/0: a journal entry on every fourth trade)
// and journalled in memory here (/1: every plan answer and mindset, a mistake tag on a third
// of the trades, two on some, seven setups with ticked confluences). Each against
// load_trades of the same rows.

namespace {

struct JournalTrades {
  std::vector<Trade> trades;
  metrics::TradeRefs selected;
  std::vector<metrics::TradePnl> resolved;
  mistakes::MistakeLabels labels;
  explicit JournalTrades(bool journalled) : trades(dashboard_inputs().inputs.trades) {
    static const char* const plans[] = {"yes", "partly", "no", "", "yes"};
    static const char* const mistakes[] = {"oversized", "early-exit", "moved-stop", "fomo", "revenge", "late-entry"};
    static const char* const mindsets[] = {"calm", "hesitant", "impulsive", "tilted", ""};
    static const char* const setups[] = {"Opening drive", "Breakout", "Reversal", "Trend day", "Fade", "", "Scalp"};
    for (std::size_t i = 0; journalled && i < trades.size(); ++i) {
      Trade& t = trades[i];
      t.plan_followed = plans[i % 5];
      if (t.plan_followed.empty() && i % 2 == 0) t.risk_followed = i % 4 == 0;
      t.mistakes.clear();
      if (i % 3 == 0) t.mistakes.push_back(mistakes[i % 6]);
      if (i % 7 == 0) t.mistakes.push_back(mistakes[i / 7 % 6]);
      t.mindset = mindsets[i % 5];
      t.setup = setups[i % 7];
      t.confluences = i % 2 ? std::vector<std::string>{"VWAP", "Trend", "Volume"} : std::vector<std::string>{"VWAP"};
    }
    selected = metrics::trade_refs(trades);
    dashboard::sort_trades_by_day(selected);
    resolved = dashboard::resolved_day_trades(selected);
    labels = dashboard::mistake_tag_labels(dashboard_inputs().inputs.mistake_tags);
  }
};

JournalTrades& journal_trades(benchmark::State& state) {
  static JournalTrades as_loaded(false), journalled(true);
  return state.range(0) ? journalled : as_loaded;
}

// With QUILLMARK_DASHBOARD_DUMP naming a folder, the process figures, review insight,
// trading score, breakdowns and score trends of these trades are written there
// (journal-<arg>.json), to be compared byte for byte across a change, as the payloads are.
void dump_journal_figures(benchmark::State& state, JournalTrades& j) {
  const char* folder = std::getenv("QUILLMARK_DASHBOARD_DUMP");
  if (!folder || !*folder) return;
  DashboardBenchInputs& d = dashboard_inputs();
  const auto windows = metrics::default_session_windows();
  std::string text;
  json::Writer out(text);
  out.begin_array();
  out.begin_object();
  const auto figures =
      dashboard::process(out, j.selected, j.resolved, j.labels, d.inputs.strategies, d.inputs.rule_violations);
  out.end_object();
  dashboard::build_review_insight(out, j.resolved, j.labels, windows);
  out.value(metrics::trading_score_to_json(metrics::trading_score(j.resolved, figures.discipline_score)));
  metrics::time_session_stats(out, j.resolved, windows);
  metrics::symbol_stats(out, j.resolved);
  metrics::outcome_streaks(out, j.resolved);
  metrics::habit_streaks(out, j.resolved);
  metrics::direction_stats(out, j.resolved);
  out.value(metrics::score_trends(j.selected, score_inputs().last_day, d.inputs.strategies, d.inputs.rule_violations));
  out.end_array();
  const std::string path = fmt::format("{}/journal-{}.json", folder, state.range(0));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void BM_DashboardProcess(benchmark::State& state) {
  JournalTrades& j = journal_trades(state);
  DashboardBenchInputs& d = dashboard_inputs();
  time_writer(state, [&](json::Writer& out) {
    out.begin_object();
    dashboard::process(out, j.selected, j.resolved, j.labels, d.inputs.strategies, d.inputs.rule_violations);
    out.end_object();
  });
  dump_journal_figures(state, j);
}

void BM_DashboardReviewInsight(benchmark::State& state) {
  JournalTrades& j = journal_trades(state);
  const auto windows = metrics::default_session_windows();
  time_writer(state, [&](json::Writer& out) { dashboard::build_review_insight(out, j.resolved, j.labels, windows); });
}

// The discipline score alone, which the process figures include.
void BM_DisciplineScore(benchmark::State& state) {
  JournalTrades& j = journal_trades(state);
  DashboardBenchInputs& d = dashboard_inputs();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto score = metrics::discipline_score(j.selected, d.inputs.strategies, d.inputs.rule_violations);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(score);
  }
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_DashboardProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DashboardReviewInsight)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DisciplineScore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
// ---- insights ----------------------------------------------------------------------------
// The insight rules over the analytics' own rows of the loaded trades, here given emotional
// states, entry ratings, risk answers and several setups in memory, so every rule has
// groups to form; the dashboard payload over the same trades; and pick_insight through the
// dispatcher against the dashboard command with the same (empty) arguments.

namespace {

// The loaded trades as a trader who journals them: a state, a rating, a risk answer and a
// setup on each, cycling at different lengths so the groups mix.
std::vector<Trade> journalled_trades(std::vector<Trade> trades) {
  static const char* const states[] = {"Calm", "Confident", "Revenge", "FOMO", "Anxious", "Calm", ""};
  static const char* const setups[] = {"Opening drive", "Breakout", "Reversal", "Trend day", "Fade", "Gap fill"};
  for (std::size_t i = 0; i < trades.size(); ++i) {
    Trade& t = trades[i];
    t.emotional_state = states[i % 7];
    t.entry_quality = static_cast<double>(i % 6);
    if (i % 3 == 0) t.risk_followed.reset();
    else t.risk_followed = i % 3 == 1;
    t.setup = setups[i % 6];
  }
  return trades;
}

void BM_BuildInsights(benchmark::State& state) {
  Figures& f = figures();
  static const std::vector<Trade> trades = journalled_trades(f.trades);
  static const metrics::AnalyticsPayload payload =
      metrics::build_analytics(trades, f.journal, f.strategies, std::chrono::year{2024} / 6 / 1);
  std::size_t found = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto list = quillmark::core::insights::build_insights(payload.rows, payload.calendar);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    found = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["insights"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * kTrades);
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

void BM_DashboardPayloadOfJournalledTrades(benchmark::State& state) {
  static const dashboard::DashboardInputs inputs = [] {
    dashboard::DashboardInputs in = dashboard_inputs().inputs;
    in.trades = journalled_trades(std::move(in.trades));
    return in;
  }();
  std::size_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto text = dashboard::build_dashboard_payload(inputs);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!text) state.SkipWithError("build_dashboard_payload failed");
    else bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

// Seconds per run of the command with empty arguments, the dashboard's clock fixed.
double command_seconds(benchmark::State& state, const char* command) {
  CommandHost& h = command_host();
  set_default_clock(&dashboard_inputs().clock);
  const bj::value args = bj::object{};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!h.run(command, args)) state.SkipWithError("the command failed");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  set_default_clock(nullptr);
  return seconds / static_cast<double>(state.iterations());
}

// The dashboard command timed again beside the pick, so their ratio compares like with like.
double dashboard_seconds = 0;

void BM_DashboardCommandBesidePick(benchmark::State& state) {
  dashboard_seconds = command_seconds(state, "dashboard");
  report_ratio(state, dashboard_seconds);
}

void BM_PickInsightCommand(benchmark::State& state) {
  double seconds = command_seconds(state, "pick_insight");
  report_ratio(state, seconds);
  if (dashboard_seconds > 0) state.counters["ratio_to_dashboard"] = seconds / dashboard_seconds;
}

}  // namespace

BENCHMARK(BM_BuildInsights)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_DashboardPayloadOfJournalledTrades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_DashboardCommandBesidePick)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_PickInsightCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));

// ---- strategy statistics -----------------------------------------------------------------
// The strategy table of the snapshot over the 100,000 loaded trades, reshaped in memory the
// way a trader with several setups journals: the five strategies (three confluences each),
// two setups without a strategy, a fifth of the trades untagged, and a quarter answered
// with confluences (a retired one now and then) and mistakes. The table to its finished
// text, and the row of one confluence view, each against load_trades of the same rows.

namespace {

namespace strategies = quillmark::core::strategies;

struct StrategyBench {
  std::vector<Trade> trades;
  std::vector<metrics::TradePnl> pairs;
  std::vector<Strategy> records;
  strategies::MistakeLabels labels{{"early-exit", "Early exit"}, {"moved-stop", "Moved stop"}};
  std::vector<metrics::SessionWindow> windows = metrics::default_session_windows();

  StrategyBench() {
    auto loaded = load_trades(workspace().db);
    if (!loaded) check(std::unexpected(loaded.error()), "load");
    trades = std::move(*loaded);
    static const char* const setups[] = {"Opening drive", "Breakout", "Reversal", "Trend day",
                                         "Fade",          "Scalp",    "News spike"};
    static const std::vector<std::string> ticks[] = {
        {"VWAP", "Trend", "Volume"}, {"VWAP", "Trend"}, {"Trend"}, {"Volume", "VWAP"}, {}, {"Trend", "Gap"}};
    static const std::vector<std::string> mistakes[] = {{}, {"early-exit"}, {"moved-stop", "early-exit"}};
    static const char* const plans[] = {"yes", "partly", "no"};
    for (std::size_t i = 0; i < trades.size(); ++i) {
      Trade& t = trades[i];
      t.setup = i % 5 == 0 ? "" : setups[(i / 5) % 7];
      t.plan_followed.clear();
      t.risk_followed.reset();
      t.confluences.clear();
      t.mistakes.clear();
      if (i % 4 == 0) {
        t.plan_followed = plans[(i / 4) % 3];
        t.confluences = ticks[(i / 4) % 6];
        t.mistakes = mistakes[(i / 4) % 3];
        t.setup_grade = t.confluences.size() == 3 ? "A+" : t.confluences.empty() ? "" : "B";
      }
    }
    auto refs = metrics::trade_refs(trades);
    dashboard::sort_trades_by_day(refs);
    pairs = dashboard::resolved_day_trades(refs);
    for (const char* name : {"Opening drive", "Breakout", "Reversal", "Trend day", "Fade"}) {
      Strategy s;
      s.name = name;
      s.confluences = {"VWAP", "Trend", "Volume"};
      s.color = "#4f8";
      records.push_back(std::move(s));
    }
  }
};

StrategyBench& strategy_bench() {
  static StrategyBench b;
  return b;
}

// Times `write` into a fresh text each run; reports the text's size and the ratio.
void time_strategy_text(benchmark::State& state, auto&& write) {
  std::string text;
  double seconds = 0;
  for (auto _ : state) {
    text.clear();
    auto start = std::chrono::steady_clock::now();
    json::Writer out(text);
    write(out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

void BM_StrategyTable(benchmark::State& state) {
  StrategyBench& b = strategy_bench();
  time_strategy_text(state, [&](json::Writer& out) {
    out.begin_object();
    strategies::build_strategy_table(out, b.pairs, b.records, b.labels, b.windows);
    out.end_object();
  });
}

void BM_StrategyPage(benchmark::State& state) {
  StrategyBench& b = strategy_bench();
  const std::vector<std::string> view{"Trend", "VWAP"};
  time_strategy_text(state, [&](json::Writer& out) {
    strategies::build_strategy_page(out, b.pairs, b.records, b.labels, b.windows, " Breakout ", view);
  });
}

}  // namespace

BENCHMARK(BM_StrategyTable)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_StrategyPage)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- trade rows and edits ----------------------------------------------------------------
// The P&L check's rows of every trade beside load_trades above; one trade edit beside a bare
// select and update of that row in its own transaction (the floor of any edit); and a bulk
// edit of 1,000 trades. The edits run last: they change the rows the other benches read.

namespace {

// Trades the edits may change: those without the plan-and-mistakes mix that edits refuse.
std::vector<std::int64_t> editable_rows(std::size_t n) {
  auto trades = load_trades(workspace().db);
  if (!trades) check(std::unexpected(trades.error()), "load");
  std::vector<std::int64_t> rows;
  for (auto it = trades->rbegin(); it != trades->rend() && rows.size() < n; ++it)
    if (it->mistakes.empty()) rows.push_back(it->row_index);
  return rows;
}

void BM_ReadTrades(benchmark::State& state) {
  CommandHost& h = command_host();
  const bj::value args = bj::object{};
  for (auto _ : state)
    if (!h.run("read_trades", args)) state.SkipWithError("read_trades failed");
  state.counters["reply_bytes"] = static_cast<double>(h.last_reply_bytes);
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_SelectAndUpdateOneRow(benchmark::State& state) {
  Database& db = workspace().db;
  const std::int64_t row = editable_rows(1).front();
  std::string select = "SELECT row_index";
  for (const auto& c : kTradeColumns) select += std::string(",") + std::string(c.column);
  select += " FROM trades WHERE row_index=?1";
  int n = 0;
  for (auto _ : state) {
    auto tx = Transaction::begin(db);
    if (!tx) state.SkipWithError("begin failed");
    auto stmt = db.prepare(select);
    if (!stmt || !stmt->bind_int64(1, row) || !stmt->step().value_or(false)) state.SkipWithError("select failed");
    std::size_t bytes = 0;
    for (int i = 0; i <= static_cast<int>(kTradeColumns.size()); ++i)
      if (stmt->column_type(i) == ColumnType::Text) bytes += stmt->column_text(i).size();
    benchmark::DoNotOptimize(bytes);
    *stmt = Statement();
    if (!db.execute("UPDATE trades SET notes=?1 WHERE row_index=?2", ++n % 2 ? "a" : "b", row))
      state.SkipWithError("update failed");
    if (!tx->commit()) state.SkipWithError("commit failed");
  }
}

void BM_EditTradeOfOneRow(benchmark::State& state) {
  CommandHost& h = command_host();
  const std::int64_t row = editable_rows(1).front();
  const bj::value args[2] = {bj::object{{"rowIndex", row}, {"data", bj::object{{"notes", "a"}}}},
                             bj::object{{"rowIndex", row}, {"data", bj::object{{"notes", "b"}}}}};
  int n = 0;
  for (auto _ : state)
    if (!h.run("edit_trade", args[++n % 2])) state.SkipWithError("edit_trade failed");
}

void BM_BulkEditOf1000Trades(benchmark::State& state) {
  CommandHost& h = command_host();
  bj::array rows;
  for (std::int64_t r : editable_rows(1000)) rows.push_back(r);
  const bj::value args[2] = {bj::object{{"rowIndices", rows}, {"data", bj::object{{"side", "Short"}}}},
                             bj::object{{"rowIndices", rows}, {"data", bj::object{{"side", "Long"}}}}};
  int n = 0;
  for (auto _ : state)
    if (!h.run("bulk_edit_trades", args[++n % 2])) state.SkipWithError("bulk_edit_trades failed");
  state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_ReadTrades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_SelectAndUpdateOneRow)->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_EditTradeOfOneRow)->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_BulkEditOf1000Trades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- tags and strategies -----------------------------------------------------------------
// Two commands that rewrite many trades at once: merging a custom mistake tag carried by a
// quarter of the trades into another (set against load_trades above: every row read, a
// quarter written), and renaming the strategy of 80,000 trades (set against the bare UPDATE
// of their setup in one transaction). They change rows, so they run after everything else.

namespace {

// The generator's "early-exit" mistake, stored as a custom tag, and a second custom tag to
// merge it into; each merge deletes its source, so the next one merges back.
struct MergeTags {
  const char* ids[2] = {"early-exit", "c-0123456789ab"};
  int from = 0;

  MergeTags() {
    check(restore(ids[0]), "tag");
    check(restore(ids[1]), "tag");
  }
  static Status restore(const char* id) {
    auto r = workspace().db.execute("INSERT OR IGNORE INTO journal_tags VALUES (?1,?1,0,'2024-01-01T00:00:00+00:00')", id);
    if (!r) return std::unexpected(r.error());
    return {};
  }
};

void BM_MergeTagOf25000Trades(benchmark::State& state) {
  CommandHost& h = command_host();
  static MergeTags tags;
  for (auto _ : state) {
    const char* source = tags.ids[tags.from];
    const bj::value args = bj::object{{"source", source}, {"target", tags.ids[1 - tags.from]}};
    if (!h.run("merge_journal_tags", args)) state.SkipWithError("merge_journal_tags failed");
    state.PauseTiming();
    check(MergeTags::restore(source), "tag");
    tags.from = 1 - tags.from;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

// The names the 80,000 "Opening drive" trades and their strategy record carry now (the record
// may already stand in the workspace); each
// rename moves them to the other name.
struct SetupNames {
  const char* names[2] = {"Opening drive", "Opening range"};
  int trades = 0;
  int record = 0;

  SetupNames() {
    auto r = workspace().db.execute(
        "INSERT OR IGNORE INTO strategies(name,lookup_name,description,confluences,color,created) "
        "VALUES ('Opening drive','opening drive','','[\"VWAP\",\"Trend\"]','#30d158','2024-01-01T00:00:00+00:00')");
    if (!r) check(std::unexpected(r.error()), "strategy");
  }
};

SetupNames& setup_names() {
  static SetupNames n;
  return n;
}

void BM_RenameSetupUpdateOnly(benchmark::State& state) {
  Database& db = workspace().db;
  SetupNames& n = setup_names();
  for (auto _ : state) {
    auto tx = Transaction::begin(db);
    if (!tx) state.SkipWithError("begin failed");
    auto moved = db.execute("UPDATE trades SET setup=?1 WHERE trim(setup)=?2", n.names[1 - n.trades], n.names[n.trades]);
    if (!moved || *moved != 80'000) state.SkipWithError("update moved the wrong number of trades");
    if (!tx->commit()) state.SkipWithError("commit failed");
    n.trades = 1 - n.trades;
  }
  state.SetItemsProcessed(state.iterations() * 80'000);
}

void BM_SaveStrategyRenaming80000Trades(benchmark::State& state) {
  CommandHost& h = command_host();
  SetupNames& n = setup_names();
  // The bare updates above moved the trades alone; put them back under the record's name.
  if (n.trades != n.record) {
    auto r = workspace().db.execute("UPDATE trades SET setup=?1 WHERE setup=?2", n.names[n.record], n.names[n.trades]);
    if (!r) check(std::unexpected(r.error()), "setup");
    n.trades = n.record;
  }
  for (auto _ : state) {
    const bj::value args = bj::object{{"name", n.names[1 - n.record]}, {"description", ""},
                                      {"confluences", bj::array{"VWAP", "Trend"}}, {"color", "#30d158"},
                                      {"originalName", n.names[n.record]}};
    if (!h.run("save_strategy", args)) state.SkipWithError("save_strategy failed");
    n.record = n.trades = 1 - n.record;
  }
  state.SetItemsProcessed(state.iterations() * 80'000);
}

}  // namespace

BENCHMARK(BM_MergeTagOf25000Trades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(5.0));
BENCHMARK(BM_RenameSetupUpdateOnly)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_SaveStrategyRenaming80000Trades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));

// ---- goals -------------------------------------------------------------------------------
// Ticking a custom goal and changing a goal's weight through the dispatcher, each an edit of
// a row or two like the select-and-update floor above, over the ten-year goal history.

namespace {

constexpr const char* kBenchGoals[][2] = {
    {"g-b00000000001", "daily"}, {"g-b00000000002", "daily"},  {"g-b00000000003", "daily"},
    {"g-b00000000004", "daily"}, {"g-b00000000005", "daily"},  {"g-b00000000006", "weekly"},
    {"g-b00000000007", "weekly"}, {"g-b00000000008", "monthly"},
};

std::chrono::year_month_day last_trading_day(Database& db) {
  auto trades = load_trades(db);
  if (!trades) check(std::unexpected(trades.error()), "load");
  std::chrono::year_month_day last{};
  for (const Trade& t : *trades)
    if (auto d = parse_date(t.day); d && *d > last) last = *d;
  return last;
}

void add_goal_history(Database& db) {
  using namespace std::chrono;
  const sys_days last{last_trading_day(db)};
  const sys_days first = last - days{3652};
  const std::string start = format_date(year_month_day{first});
  int position = 2;
  for (const auto& [id, period] : kBenchGoals) {
    auto r = db.execute(
        "INSERT INTO personal_goals(id,period,kind,label,enabled,position,created,weight) "
        "VALUES (?1,?2,'custom',?1,1,?3,?4,2)",
        id, period, position++, start + "T08:00:00+00:00");
    if (r) r = db.execute("INSERT INTO goal_versions VALUES (?1,?2,1,2)", id, start);
    if (!r) check(std::unexpected(r.error()), "goal");
  }
  std::string last_key[3];
  int n = 0;
  for (sys_days day = first; day <= last; day += days{1}) {
    const year_month_day date{day};
    const std::string keys[3] = {quillmark::core::goals::period_key("daily", date),
                                 quillmark::core::goals::period_key("weekly", date),
                                 quillmark::core::goals::period_key("monthly", date)};
    const std::string updated = keys[0] + "T21:00:00+00:00";
    for (const auto& [id, period] : kBenchGoals) {
      const int k = std::string_view(period) == "daily" ? 0 : std::string_view(period) == "weekly" ? 1 : 2;
      if (k > 0 && keys[k] == last_key[k]) continue;
      auto r = db.execute("INSERT INTO goal_checks VALUES (?1,?2,?3,?4)", id, keys[k], ++n % 4 != 0, updated);
      if (!r) check(std::unexpected(r.error()), "goal check");
    }
    // Each day's recap with its answers and focus (replacing the journal benchmarks' ones),
    // and each week's and month's recap on its first day.
    auto r = db.execute(
        "INSERT OR REPLACE INTO recaps(period,period_key,rating,went_well,improve,focus,notes,updated,written,"
        "focus_check) VALUES ('daily',?1,4,'Waited for the setup','Exits into strength','Size down after a loss',"
        "'Clean morning, choppy afternoon',?2,?1,'partly')",
        keys[0], updated);
    for (int k = 1; r && k < 3; ++k) {
      if (keys[k] == last_key[k]) continue;
      r = db.execute(
          "INSERT OR REPLACE INTO recaps(period,period_key,went_well,improve,focus,notes,updated,written) "
          "VALUES (?1,?2,'Patience','Cut losers faster','One setup only','Steady period',?3,?4)",
          k == 1 ? "weekly" : "monthly", keys[k], updated, keys[0]);
    }
    if (!r) check(std::unexpected(r.error()), "recap");
    last_key[1] = keys[1];
    last_key[2] = keys[2];
  }
}

// The dispatcher on the benchmark's workspace with the clock on the afternoon of its last
// trading day, so that day's period is the current one.
struct GoalCommands {
  FixedClock clock{TimePoint{}};
  std::string today;

  GoalCommands() {
    const auto last = last_trading_day(workspace().db);
    clock.set(std::chrono::sys_days{last} + std::chrono::hours{12});
    today = format_date(last);
  }
};

GoalCommands& goal_commands() {
  static GoalCommands g;
  return g;
}

void BM_SetGoalCheck(benchmark::State& state) {
  CommandHost& h = command_host();
  GoalCommands& g = goal_commands();
  set_default_clock(&g.clock);
  const bj::value args[2] = {bj::object{{"goalId", kBenchGoals[0][0]}, {"periodKey", g.today}, {"done", true}},
                             bj::object{{"goalId", kBenchGoals[0][0]}, {"periodKey", g.today}, {"done", false}}};
  int n = 0;
  for (auto _ : state)
    if (!h.run("set_goal_check", args[++n % 2])) state.SkipWithError("set_goal_check failed");
  set_default_clock(nullptr);
}

void BM_ChangeGoalWeight(benchmark::State& state) {
  CommandHost& h = command_host();
  GoalCommands& g = goal_commands();
  set_default_clock(&g.clock);
  auto args = [](int weight) {
    return bj::value(bj::object{{"id", kBenchGoals[1][0]}, {"period", "daily"}, {"label", kBenchGoals[1][0]},
                                {"enabled", true}, {"weight", weight}});
  };
  const bj::value both[2] = {args(3), args(2)};
  int n = 0;
  for (auto _ : state)
    if (!h.run("save_personal_goal", both[++n % 2])) state.SkipWithError("save_personal_goal failed");
  set_default_clock(nullptr);
}

// The goals calendar of the last trading day's month from loaded inputs, and the loads every
// goals reply starts with, each against load_trades of the same rows.
goals::GoalInputs& loaded_goal_inputs() {
  static goals::GoalInputs inputs = [] {
    auto loaded = goals::load_goal_inputs(workspace().db, goal_commands().clock);
    if (!loaded) check(std::unexpected(loaded.error()), "goal inputs");
    return std::move(*loaded);
  }();
  return inputs;
}

void BM_GoalsCalendar(benchmark::State& state) {
  goals::GoalInputs& in = loaded_goal_inputs();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto month = goals::calendar(std::nullopt, in);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!month || month->total == 0) state.SkipWithError("calendar failed");
    benchmark::DoNotOptimize(month);
  }
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

void BM_LoadGoalInputs(benchmark::State& state) {
  GoalCommands& g = goal_commands();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto in = goals::load_goal_inputs(workspace().db, g.clock);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!in) state.SkipWithError("load_goal_inputs failed");
    benchmark::DoNotOptimize(in);
  }
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

// The goals status (three periods, the Commitment score, streaks and recaps due) from
// loaded inputs, and the whole command with its loads through the dispatcher.
void BM_GoalsStatus(benchmark::State& state) {
  goals::GoalInputs& in = loaded_goal_inputs();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto status = goals::build_goals_status(in, std::nullopt, std::nullopt, std::nullopt);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!status) state.SkipWithError("goals status failed");
    benchmark::DoNotOptimize(status);
  }
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

void BM_ReadGoalsStatusCommand(benchmark::State& state) {
  CommandHost& h = command_host();
  GoalCommands& g = goal_commands();
  set_default_clock(&g.clock);
  const bj::value args = bj::object{};
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const bool ok = static_cast<bool>(h.run("read_goals_status", args));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) state.SkipWithError("read_goals_status failed");
  }
  set_default_clock(nullptr);
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_GoalsStatus)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_ReadGoalsStatusCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_GoalsCalendar)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_LoadGoalInputs)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_SetGoalCheck)->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_ChangeGoalWeight)->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- XP ledger ---------------------------------------------------------------------------
// A showcase sync's ledger pass over the same workspace: every trade's, day's, recap's and
// ticked goal's event computed from the loaded record and handed to the store, every key of
// which is stored already (a sync's usual case). Against load_trades of the same rows.

namespace {

namespace showcase = quillmark::core::showcase;

struct XpLedgerInputs {
  std::vector<Trade> trades;
  std::vector<quillmark::core::goals::Recap> recaps;
  std::vector<showcase::AchievementUnlock> unlocks;
  std::vector<quillmark::core::goals::PersonalGoal> goals;
  std::vector<quillmark::core::goals::GoalCheck> checks;

  XpLedgerInputs() {
    Database& db = workspace().db;
    auto t = load_trades(db);
    auto r = quillmark::core::goals::load_recaps(db);
    auto u = showcase::list_achievement_unlocks(db);
    auto g = quillmark::core::goals::load_personal_goals(db);
    auto c = quillmark::core::goals::load_done_goal_checks(db);
    if (!t || !r || !u || !g || !c) check(Status(std::unexpected(CoreError::database("load"))), "xp inputs");
    trades = std::move(*t);
    recaps = std::move(*r);
    unlocks = std::move(*u);
    goals = std::move(*g);
    checks = std::move(*c);
    // Every trade journalled for XP, so each one has its event and its day can earn.
    for (Trade& trade : trades) {
      trade.plan_followed = "yes";
      trade.mindset = "calm";
    }
    auto events = build();
    if (auto stored = showcase::insert_xp_events(db, events); !stored) check(Status(std::unexpected(stored.error())), "store");
  }

  std::vector<showcase::XpEvent> build() const {
    auto events = showcase::build_xp_events(trades, recaps, unlocks, true);
    auto goal_events = showcase::goal_xp_events(goals, checks);
    events.insert(events.end(), std::make_move_iterator(goal_events.begin()), std::make_move_iterator(goal_events.end()));
    return events;
  }
};

XpLedgerInputs& xp_ledger_inputs() {
  static XpLedgerInputs inputs;
  return inputs;
}

void BM_XpLedgerSync(benchmark::State& state) {
  XpLedgerInputs& in = xp_ledger_inputs();
  Database& db = workspace().db;
  std::size_t events = 0;
  double seconds = 0;
  double building = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto built = in.build();
    auto between = std::chrono::steady_clock::now();
    auto added = showcase::insert_xp_events(db, built);
    auto end = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(end - start).count();
    building += std::chrono::duration<double>(between - start).count();
    if (!added || *added != 0) state.SkipWithError("the ledger was not stored already");
    events = built.size();
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["build_share"] = building / seconds;
  state.counters["events_per_second"] =
      benchmark::Counter(static_cast<double>(events) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_XpLedgerSync)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));

// ---- achievements and recap cards --------------------------------------------------------
// The achievement evaluation, the tiered counters and a month's recap card over the same
// workspace, changed in memory so that no month is green, disciplined or a level up and no
// day has every daily goal done: each walk over the months and days runs to its end.
// Against load_trades of the same rows.

namespace {

struct ShowcaseBenchInputs {
  showcase::ShowcaseInputs inputs;
  std::string month;

  ShowcaseBenchInputs() {
    ScoreInputs& s = score_inputs();
    inputs.goal_inputs = loaded_goal_inputs();
    inputs.strategies = s.strategies;
    inputs.violations = s.index;
    inputs.settings = s.settings;
    for (Trade& t : inputs.goal_inputs.trades) {
      t.net_pnl = -std::abs(t.net_pnl.value_or(1)) - 1;
      t.outcome = Outcome::Loss;
      t.plan_followed = "no";
      t.mistakes.clear();
    }
    inputs.goal_inputs.checks.clear();
    month = goals::period_key("monthly", inputs.goal_inputs.today);
  }
};

ShowcaseBenchInputs& showcase_inputs() {
  static ShowcaseBenchInputs in;
  return in;
}

template <class F>
void timed_ratio(benchmark::State& state, F&& run) {
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report_ratio(state, seconds / static_cast<double>(state.iterations()));
}

void BM_EvaluateAchievements(benchmark::State& state) {
  ShowcaseBenchInputs& in = showcase_inputs();
  timed_ratio(state, [&] {
    // Without the Commitment source: with it, a Commitment rise earns Level Up and ends that
    // walk early on these inputs.
    auto earned = showcase::evaluate_achievements(in.inputs);
    for (const auto& e : earned)
      if (e.id == "green-month" || e.id == "disciplined-month" || e.id == "level-up" || e.id == "all-done")
        state.SkipWithError("a walk stopped early");
    benchmark::DoNotOptimize(earned);
  });
}

void BM_CountTieredProgress(benchmark::State& state) {
  ShowcaseBenchInputs& in = showcase_inputs();
  timed_ratio(state, [&] {
    auto days = showcase::group_trades_by_day(in.inputs.goal_inputs.trades);
    auto progress = showcase::count_tiered_progress(in.inputs, days);
    benchmark::DoNotOptimize(progress);
  });
}

void BM_MonthRecapCard(benchmark::State& state) {
  ShowcaseBenchInputs& in = showcase_inputs();
  timed_ratio(state, [&] {
    auto card = showcase::build_recap_card(in.inputs, "monthly", in.month, showcase::recap_card_services());
    if (!card) state.SkipWithError("build_recap_card failed");
    benchmark::DoNotOptimize(card);
  });
}

}  // namespace

BENCHMARK(BM_EvaluateAchievements)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_CountTieredProgress)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_MonthRecapCard)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- recap stories ----------------------------------------------------------------------
// The stories of the last trading day, its week and its month from the loaded goal inputs:
// every trade, and a daily recap with answers, a focus and a focus answer on every day of
// ten years (so each of the month's answers looks for the recap that kept its focus).
// Against load_trades of the same rows.

namespace {

template <class Story>
void time_story(benchmark::State& state, const char* period, Story story) {
  goals::GoalInputs& in = loaded_goal_inputs();
  auto span = goals::period_span(period, goals::period_key(period, in.today));
  if (!span) check(std::unexpected(span.error()), "span");
  timed_ratio(state, [&] {
    boost::json::object out = story(in, *span);
    if (out.at("trades").is_array() ? out.at("trades").as_array().empty() : out.at("trades") == 0)
      state.SkipWithError("the story has no trades");
    benchmark::DoNotOptimize(out);
  });
}

void BM_DayStory(benchmark::State& state) {
  time_story(state, "daily", [](const goals::GoalInputs& in, const goals::PeriodSpan& span) {
    return *recaps::day_story(format_date(span.start), in.trades, in.mistake_tag_labels);
  });
}

void BM_WeekStory(benchmark::State& state) {
  time_story(state, "weekly", [](const goals::GoalInputs& in, const goals::PeriodSpan& span) {
    return recaps::week_story(in.trades, in.recaps, span.start, span.end, in.mistake_tag_labels, in.weekends_allowed);
  });
}

void BM_MonthStory(benchmark::State& state) {
  time_story(state, "monthly", [](const goals::GoalInputs& in, const goals::PeriodSpan& span) {
    return recaps::month_story(in.trades, in.recaps, span.start, span.end, in.mistake_tag_labels, in.weekends_allowed);
  });
}

}  // namespace

BENCHMARK(BM_DayStory)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_WeekStory)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_MonthStory)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- recap screens -----------------------------------------------------------------------
// The recap timeline's largest page (200 rows) of a search that every recap of the ten-year
// history matches, from the loaded goal inputs; and the recap of the last trading day's
// month and the card of its week through the dispatcher, loads included. Against
// load_trades of the same rows.

namespace {

void BM_RecapsPage(benchmark::State& state) {
  goals::GoalInputs& in = loaded_goal_inputs();
  auto every = goals::build_recaps_page(in, {.limit = 200});
  if (!every) check(std::unexpected(every.error()), "recap list");
  const goals::RecapQuery query{.query = " Setup ", .limit = 200};
  std::int64_t total = 0;
  timed_ratio(state, [&] {
    auto page = goals::build_recaps_page(in, query);
    if (!page) {
      state.SkipWithError("build_recaps_page failed");
      return;
    }
    total = page->at("total").to_number<std::int64_t>();
    benchmark::DoNotOptimize(page);
  });
  // The ten-year history answers every recap with the word; the smoke run's short one may not.
  if (!quillmark::bench::smoke_run() && total != every->at("total").to_number<std::int64_t>())
    state.SkipWithError("the search left recaps out");
  state.counters["recaps"] = static_cast<double>(total);
}

template <class Args>
void time_command(benchmark::State& state, const char* command, Args args) {
  CommandHost& h = command_host();
  GoalCommands& g = goal_commands();
  set_default_clock(&g.clock);
  const bj::value value = args(g);
  timed_ratio(state, [&] {
    if (!h.run(command, value)) state.SkipWithError("the command failed");
  });
  set_default_clock(nullptr);
  state.counters["bytes"] = static_cast<double>(h.last_reply_bytes);
}

void BM_ReadRecapMonthCommand(benchmark::State& state) {
  time_command(state, "read_recap", [](const GoalCommands& g) {
    return bj::value{{"period", "monthly"}, {"periodKey", g.today.substr(0, 7)}};
  });
}

void BM_ReadRecapCardWeekCommand(benchmark::State& state) {
  time_command(state, "read_recap_card", [](const GoalCommands& g) {
    return bj::value{{"period", "weekly"}, {"periodKey", goals::week_key(*parse_date(g.today))}};
  });
}

}  // namespace

BENCHMARK(BM_RecapsPage)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_ReadRecapMonthCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_ReadRecapCardWeekCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));

// ---- mistakes ----------------------------------------------------------------------------
// The cost of mistakes over every loaded trade in the dashboard's order, a quarter of them
// tagged in memory with one to three built-in mistakes (the stored rows stay as the other
// benches read them): the whole answer to its text, and the pattern finding alone. Against
// load_trades of the same rows.

namespace {

struct MistakeBenchInputs {
  std::vector<Trade> trades;
  std::vector<metrics::TradePnl> priced;
  mistakes::MistakeLabels labels = dashboard::mistake_tag_labels({});

  MistakeBenchInputs() {
    auto loaded = load_trades(workspace().db);
    if (!loaded) check(std::unexpected(loaded.error()), "load");
    trades = std::move(*loaded);
    static const char* const builtin[] = {"entered-early", "chased-entry", "moved-stop",    "oversized",
                                          "exited-early",  "held-too-long", "revenge-fomo", "outside-session"};
    for (std::size_t i = 0; i < trades.size(); ++i) {
      Trade& t = trades[i];
      t.mistakes.clear();
      if (i % 4 != 1) continue;
      const std::size_t n = i / 4;
      for (std::size_t k = 0; k <= n % 3; ++k) t.mistakes.emplace_back(builtin[(n + 3 * k) % 8]);
    }
    auto refs = metrics::trade_refs(trades);
    dashboard::sort_trades_by_day(refs);
    priced = dashboard::resolved_day_trades(refs);
  }
};

MistakeBenchInputs& mistake_inputs() {
  static MistakeBenchInputs in;
  return in;
}

void BM_MistakeCost(benchmark::State& state) {
  MistakeBenchInputs& in = mistake_inputs();
  std::string text;
  std::size_t losses = 0, tagged = 0;
  for (const auto& p : in.priced) {
    if (p.trade->mistakes.empty()) continue;
    ++tagged;
    losses += mistakes::is_loss(*p.trade);
  }
  timed_ratio(state, [&] {
    text.clear();
    json::Writer out(text);
    out.begin_object();
    mistakes::write_mistake_cost(out, mistakes::mistake_cost(in.priced, std::nullopt, in.labels));
    out.end_object();
    benchmark::DoNotOptimize(text.data());
  });
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["tagged"] = static_cast<double>(tagged);
  state.counters["tagged_losses"] = static_cast<double>(losses);
}

void BM_MistakePattern(benchmark::State& state) {
  MistakeBenchInputs& in = mistake_inputs();
  timed_ratio(state, [&] {
    auto pattern = mistakes::mistake_pattern(in.priced);
    benchmark::DoNotOptimize(pattern);
  });
}

}  // namespace

BENCHMARK(BM_MistakeCost)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_MistakePattern)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- journal days ------------------------------------------------------------------------
// The journal session of the busiest trading day for every account, from the loaded trades
// and rule contexts and through the dispatcher with its loads and the day's scores; the
// card's preview with its similar-trades walk; and the list of journal days read from
// 2,520 journal rows and 2,520 daily recaps against a bare SELECT of both tables. The first
// four against load_trades of the same rows.

namespace {

struct JournalDayInputs {
  std::string busiest;             // the trading day with the most trades
  std::int64_t busiest_count = 0;
  const Trade* previewed = nullptr;  // the last trade with a strategy and a side
  bj::value session_args, preview_args;

  JournalDayInputs() {
    ScoreInputs& in = score_inputs();
    std::map<std::string_view, std::int64_t> per_day;
    for (const Trade& t : in.trades) ++per_day[trade_day_key(t)];
    for (const auto& [day, n] : per_day)
      if (n > busiest_count) {
        busiest = std::string(day);
        busiest_count = n;
      }
    for (auto it = in.trades.rbegin(); it != in.trades.rend() && !previewed; ++it)
      if (!it->setup.empty() && !normalize_side(it->side).empty()) previewed = &*it;
    session_args = bj::object{{"accountId", "all"}, {"date", busiest}, {"mindsetOn", true}};
    preview_args = bj::object{{"accountId", "all"},          {"rowIndex", previewed->row_index},
                              {"setup", previewed->setup},   {"plan", "partly"},
                              {"mindset", "calm"},           {"mistakes", bj::array{"oversized"}},
                              {"mindsetOn", true}};
  }
};

JournalDayInputs& journal_day_inputs() {
  static JournalDayInputs in;
  return in;
}

void BM_JournalDay(benchmark::State& state) {
  ScoreInputs& in = score_inputs();
  JournalDayInputs& d = journal_day_inputs();
  std::size_t flags = 0;
  timed_ratio(state, [&] {
    auto day = journal::build_journal_day(in.trades, "all", d.busiest, in.contexts, in.now, true);
    if (day.at("count").as_int64() != d.busiest_count) state.SkipWithError("wrong day");
    flags = 0;
    for (const auto& row : day.at("trades").as_array()) flags += row.at("flags").as_array().size();
    benchmark::DoNotOptimize(day);
  });
  state.counters["trades"] = static_cast<double>(d.busiest_count);
  state.counters["trade_flags"] = static_cast<double>(flags);
}

void BM_JournalSessionCommand(benchmark::State& state) {
  CommandHost& h = command_host();
  JournalDayInputs& d = journal_day_inputs();
  set_default_clock(&score_inputs().clock);
  timed_ratio(state, [&] {
    if (!h.run("journal_session", d.session_args)) state.SkipWithError("journal_session failed");
  });
  set_default_clock(nullptr);
  state.counters["reply_bytes"] = static_cast<double>(h.last_reply_bytes);
}

void BM_JournalPreviewCommand(benchmark::State& state) {
  CommandHost& h = command_host();
  JournalDayInputs& d = journal_day_inputs();
  timed_ratio(state, [&] {
    if (!h.run("journal_preview", d.preview_args)) state.SkipWithError("journal_preview failed");
  });
}

void BM_FindSimilarTrades(benchmark::State& state) {
  ScoreInputs& in = score_inputs();
  JournalDayInputs& d = journal_day_inputs();
  const Trade& t = *d.previewed;
  std::size_t found = 0;
  timed_ratio(state, [&] {
    auto similar = journal::find_similar_trades(in.trades, t, "all", normalize_side(t.side), t.setup);
    found = similar.size();
    benchmark::DoNotOptimize(similar);
  });
  state.counters["similar"] = static_cast<double>(found);
}

// A workspace of its own: seven years of journal days, each with a journal row and a daily
// recap, answered through the dispatcher.
struct JournalDaysHost {
  static constexpr int kDays = 2520;
  quillmark::fixtures::TempDir dir;
  Database db;
  quillmark::desktop::TestShell shell;
  quillmark::desktop::App app{shell};
  std::unique_ptr<quillmark::desktop::Dispatcher> dispatcher;
  std::size_t reply_bytes = 0;

  JournalDaysHost() {
    auto opened = open_database(dir / "quillmark.sqlite3");
    if (!opened) check(std::unexpected(opened.error()), "open");
    db = std::move(*opened);
    auto tx = Transaction::begin(db);
    if (!tx) check(std::unexpected(tx.error()), "begin");
    const auto first = std::chrono::sys_days{std::chrono::year{2019} / 1 / 1};
    for (int d = 0; d < quillmark::bench::size(kDays, 20); ++d) {
      const std::string date = format_date(std::chrono::year_month_day{first + std::chrono::days{d}});
      auto r = db.execute("INSERT INTO journal VALUES (?1,?2,'Calm')", date,
                          "Followed the plan until lunch, then forced two trades.");
      if (r)
        r = db.execute("INSERT INTO recaps(period,period_key,rating,went_well,improve,focus,notes,updated,written) "
                       "VALUES ('daily',?1,4,'Waited for the setup','Size after a loss','Patience',"
                       "'Clean morning, sloppy afternoon.','2020-01-01T00:00:00+00:00',?1)",
                       date);
      if (!r) check(std::unexpected(r.error()), "journal days");
    }
    check(tx->commit(), "commit");
    auto second = open_database(dir / "quillmark.sqlite3");
    if (!second) check(std::unexpected(second.error()), "open");
    app.values().emplace<quillmark::desktop::AppState>(dir.path(), std::move(*second));
    dispatcher = std::make_unique<quillmark::desktop::Dispatcher>(app);
  }

  bool run_read_journal() {
    bool ok = false;
    quillmark::desktop::Request request("read_journal", bj::object{}, [&](quillmark::desktop::ReplyMessage m) {
      ok = m.kind == quillmark::desktop::ReplyMessage::Kind::Json;
      reply_bytes = m.text.size();
      benchmark::DoNotOptimize(m.text.data());
    });
    dispatcher->handle(std::move(request));
    return ok;
  }

  // The floor: every column of both tables stepped through once.
  std::size_t bare_select() {
    std::size_t bytes = 0;
    for (const char* sql : {"SELECT date,daily_notes,emotional_state FROM journal",
                            "SELECT period,period_key,rating,went_well,improve,focus,notes,updated,written,focus_check "
                            "FROM recaps"}) {
      auto stmt = db.prepare(sql);
      if (!stmt) return 0;
      while (stmt->step().value_or(false))
        for (int i = 0; i < stmt->column_count(); ++i) bytes += stmt->column_text(i).size();
    }
    return bytes;
  }
};

JournalDaysHost& journal_days_host() {
  static JournalDaysHost h;
  return h;
}

void BM_BareSelectOfJournalAndRecaps(benchmark::State& state) {
  JournalDaysHost& h = journal_days_host();
  for (auto _ : state) benchmark::DoNotOptimize(h.bare_select());
}

void BM_ReadJournalCommand(benchmark::State& state) {
  JournalDaysHost& h = journal_days_host();
  // The floor, best of five, measured in this run.
  double floor = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(h.bare_select());
    floor = std::min(floor, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!h.run_read_journal()) state.SkipWithError("read_journal failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio_to_bare_select"] = seconds / static_cast<double>(state.iterations()) / floor;
  state.counters["reply_bytes"] = static_cast<double>(h.reply_bytes);
}

}  // namespace

BENCHMARK(BM_JournalDay)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_JournalSessionCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_JournalPreviewCommand)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_FindSimilarTrades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_BareSelectOfJournalAndRecaps)->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(1.0));
BENCHMARK(BM_ReadJournalCommand)->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(2.0));

// ---- showcase ----------------------------------------------------------------------------
// read_showcase as the page calls it after every dashboard refresh, with nothing new to
// store: the sync (decision, XP ledger, state) and the reply, through the dispatcher, on
// the workspace above plus 200 cards of the trader's own, and on copies of it cut to
// 10,000 and 1,000 trades. Each against load_trades of the same rows on the same copy,
// with the three phases of the sync timed on their own beside it.

namespace {

// 100 trade cards, 50 lesson cards and 50 daily cards (half of them "process") on the
// first trades of the record, so that every cut copy keeps them.
void add_own_cards(Database& db) {
  auto loaded = load_trades(db);
  if (!loaded) check(std::unexpected(loaded.error()), "load");
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (const Trade& t : *loaded) rows.emplace_back(t.row_index, std::string(trade_day_key(t)));
  std::sort(rows.begin(), rows.end());
  if (rows.size() < 200) rows.resize(200, rows.empty() ? std::pair<std::int64_t, std::string>{} : rows.back());
  for (int i = 0; i < 200; ++i) {
    const auto& [row, day] = rows[static_cast<std::size_t>(i)];
    const bool daily = i >= 150;
    const std::string kind = daily ? "daily" : i >= 100 ? "lesson" : "trade";
    const std::string id = daily ? "daily-results-" + day + "-" + std::to_string(i) : "trade-" + std::to_string(row);
    auto r = db.execute(
        "INSERT OR IGNORE INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created) "
        "VALUES (?1,?2,?3,?4,'{\"hideMoney\":false}','',0,0,0,?5)",
        id, kind, daily && i % 2 ? "process" : daily ? "results" : "", daily ? day : std::to_string(row),
        fmt::format("2021-01-01T00:00:{:02}.{:03}+00:00", i / 60, i));
    if (!r) check(std::unexpected(r.error()), "card");
  }
}

// The workspace file with the 200 cards, once.
const std::filesystem::path& showcase_workspace_file() {
  static const std::filesystem::path file = [] {
    add_own_cards(workspace().db);
    return workspace().dir / "quillmark.sqlite3";
  }();
  return file;
}

// One copy of the workspace cut to its first `trades` trades (the whole record for the
// full size), with the app answering commands on it and a connection for the floor.
struct ShowcaseCopy {
  quillmark::fixtures::TempDir dir;
  std::filesystem::path file;
  Database db;
  quillmark::desktop::TestShell shell;
  quillmark::desktop::App app{shell};
  std::unique_ptr<quillmark::desktop::Dispatcher> dispatcher;
  double load_seconds = 0;

  explicit ShowcaseCopy(int trades) {
    const std::filesystem::path& source = showcase_workspace_file();
    file = source;
    if (trades < kTrades) {
      file = dir / "cut.sqlite3";
      auto copied = workspace().db.execute("VACUUM INTO ?1", file.string());
      if (!copied) check(std::unexpected(copied.error()), "copy");
    }
    auto opened = open_database(file);
    if (!opened) check(std::unexpected(opened.error()), "open");
    db = std::move(*opened);
    if (trades < kTrades) {
      auto cut = db.execute("DELETE FROM trades WHERE row_index NOT IN (SELECT row_index FROM trades ORDER BY row_index "
                            "LIMIT ?1)",
                            trades);
      if (!cut) check(std::unexpected(cut.error()), "cut");
    }
    auto second = open_database(file);
    if (!second) check(std::unexpected(second.error()), "open");
    app.values().emplace<quillmark::desktop::AppState>(file.parent_path(), std::move(*second));
    dispatcher = std::make_unique<quillmark::desktop::Dispatcher>(app);
    load_seconds = 1e9;
    for (int i = 0; i < 5; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto loaded = load_trades(db);
      if (!loaded || loaded->size() != static_cast<std::size_t>(trades))
        check(Status(std::unexpected(CoreError::database("the cut copy"))), "load");
      load_seconds = std::min(load_seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }

  bool read_showcase(std::size_t& bytes) {
    bool ok = false;
    quillmark::desktop::Request request("read_showcase", bj::object{}, [&](quillmark::desktop::ReplyMessage m) {
      ok = m.kind == quillmark::desktop::ReplyMessage::Kind::Json;
      bytes = m.text.size();
    });
    dispatcher->handle(std::move(request));
    return ok;
  }
};

ShowcaseCopy& showcase_copy(int trades) {
  static std::map<int, std::unique_ptr<ShowcaseCopy>> copies;
  auto& copy = copies[trades];
  if (!copy) copy = std::make_unique<ShowcaseCopy>(trades);
  return *copy;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadShowcase(benchmark::State& state) {
  const int trades = std::min(static_cast<int>(state.range(0)), kTrades);
  ShowcaseCopy& copy = showcase_copy(trades);
  GoalCommands& g = goal_commands();
  set_default_clock(&g.clock);
  std::size_t bytes = 0;
  if (!copy.read_showcase(bytes)) state.SkipWithError("read_showcase failed");  // stores what is new once

  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!copy.read_showcase(bytes)) state.SkipWithError("read_showcase failed");
    seconds += seconds_since(start);
  }

  // The sync's phases on their own, median of three.
  std::vector<double> decision, xp, view;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto unlocks = showcase::list_achievement_unlocks(copy.db);
    auto load = showcase::load_showcase_inputs(copy.db, g.clock);
    if (!unlocks || !load) {
      state.SkipWithError("showcase load failed");
      break;
    }
    auto made = showcase::build_showcase_cards(load->inputs, *unlocks, g.clock.now());
    if (!made.changes.empty()) state.SkipWithError("the sync still had something to store");
    decision.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    if (!showcase::record_xp(copy.db, *load, *unlocks, g.clock)) state.SkipWithError("xp failed");
    xp.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    auto shown = showcase::showcase_state(load->inputs, *unlocks, made.evaluation);
    benchmark::DoNotOptimize(shown);
    view.push_back(seconds_since(start));
  }
  set_default_clock(nullptr);
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double floor = copy.load_seconds;
  state.counters["trades"] = trades;
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["load_trades_ms"] = floor * 1e3;
  state.counters["ratio_to_load_trades"] = seconds / static_cast<double>(state.iterations()) / floor;
  state.counters["decision_ratio"] = median(decision) / floor;
  state.counters["xp_ratio"] = median(xp) / floor;
  state.counters["state_ratio"] = median(view) / floor;
}

}  // namespace

BENCHMARK(BM_ReadShowcase)
    ->Arg(100'000)
    ->Arg(10'000)
    ->Arg(1'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(quillmark::bench::min_time(3.0));
