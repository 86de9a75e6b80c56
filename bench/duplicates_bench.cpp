// Duplicate marks of an import against a large journal: 100,000 new trades of one symbol
// against 100,000 saved ones, first as a re-import of the same file (every trade an exact
// duplicate), then as a file whose trades each come 30 seconds later at prices 0.1 away
// (every trade a possible duplicate, found through the one-minute window). Each iteration
// also runs a bare SELECT of the saved rows, the floor of reading them at all, so the
// `ratio` counter compares the two under the same load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_support.h"
#include "core/db.h"
#include "core/import/duplicates.h"
#include "core/memory.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/wall_clock.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;
using quillmark::core::import::DuplicateMark;

namespace {

const int kTrades = quillmark::bench::size(100'000, 300);
using Clock = std::chrono::steady_clock;

void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(s.error()).c_str());
    std::exit(1);
  }
}

// "YYYY-MM-DD HH:MM:SS" of a number of seconds after the start of 2020.
std::string time_text(std::int64_t seconds) {
  auto day = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1} + std::chrono::days(seconds / 86400);
  int s = static_cast<int>(seconds % 86400);
  return format_wall_clock(WallClock{std::chrono::year_month_day{day}, TimeOfDay{s / 3600, s / 60 % 60, s % 60}}, true);
}

// The i-th saved trade: ES, five minutes apart, long and short in turn.
Trade saved_trade(int i) {
  Trade t = quillmark::fixtures::imported_trade(i);
  t.date = t.entry_time = time_text(300LL * i);
  t.symbol = "ES";
  t.side = i % 2 ? "Short" : "Long";
  t.ticket.clear();
  t.entry = 4000 + (i % 400) * 0.25;
  t.exit = *t.entry + 2.5;
  t.qty = 1 + i % 3;
  return t;
}

struct Journal {
  quillmark::fixtures::TempDir dir;
  Database db;
  std::vector<Trade> saved;
  std::vector<Trade> reimport;
  std::vector<Trade> later;

  Journal() {
    // As in the app, where the preview's load_trades has made the process keep what it frees.
    keep_freed_memory();
    auto opened = open_database(dir / "quillmark.sqlite3");
    if (!opened) check(std::unexpected(opened.error()), "open");
    db = std::move(*opened);
    auto tx = Transaction::begin(db);
    if (!tx) check(std::unexpected(tx.error()), "begin");
    for (int i = 0; i < kTrades; ++i) check(insert_trade(db, saved_trade(i)), "insert");
    check(tx->commit(), "commit");
    auto rows = read_trade_rows(db);
    if (!rows) check(std::unexpected(rows.error()), "read");
    saved = std::move(*rows);
    reimport = saved;
    for (auto& t : reimport) t.row_index = 0;
    later = reimport;
    for (std::size_t i = 0; i < later.size(); ++i) {
      Trade& t = later[i];
      t.date = t.entry_time = time_text(300LL * static_cast<std::int64_t>(i) + 30);
      *t.entry += 0.1;
      *t.exit += 0.1;
    }
  }
};

Journal& journal() {
  static Journal j;
  return j;
}

// Touches every cell of the saved rows: the floor of reading them at all.
double bare_select_seconds(Database& db) {
  auto t0 = Clock::now();
  std::size_t rows = quillmark::bench::bare_select_trades(db);
  auto t1 = Clock::now();
  if (rows != static_cast<std::size_t>(kTrades)) {
    std::fprintf(stderr, "bare select read %zu rows\n", rows);
    std::exit(1);
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

void run_pass(benchmark::State& state, const std::vector<Trade>& fresh, DuplicateMark expected) {
  Journal& j = journal();
  double floor_total = 0, pass_total = 0;
  for (auto _ : state) {
    floor_total += bare_select_seconds(j.db);
    auto t0 = Clock::now();
    auto marks = import::flag_duplicates(fresh, j.saved);
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    pass_total += t;
    state.SetIterationTime(t);
    for (auto m : marks)
      if (m != expected) state.SkipWithError("a trade got the wrong mark");
    benchmark::DoNotOptimize(marks);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["select_ms"] = floor_total / n * 1e3;
  state.counters["flag_ms"] = pass_total / n * 1e3;
  state.counters["ratio"] = pass_total / floor_total;
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_FlagDuplicatesReimport(benchmark::State& state) {
  run_pass(state, journal().reimport, DuplicateMark::Duplicate);
}

void BM_FlagDuplicatesWithinTheWindow(benchmark::State& state) {
  run_pass(state, journal().later, DuplicateMark::Possible);
}

}  // namespace

BENCHMARK(BM_FlagDuplicatesReimport)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_FlagDuplicatesWithinTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
