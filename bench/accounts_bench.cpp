// Account-wide changes over a journal of 100,000 trades, half of them in one account: the
// repair of that account's trade times and its undo, pricing its trades again after a
// commission rate is saved, and the per-account commission markers. Each iteration times
// its floor and its subject back to back, so the `ratio` counter compares them under the
// same load: read_trade_rows (every row as a Trade) for the changes, a bare two-column
// select for the markers. Deleting the large account runs once, last, and prints its time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/bench_support.h"
#include "core/accounts/account.h"
#include "core/accounts/changes.h"
#include "core/accounts/time_shift.h"
#include "core/db.h"
#include "core/import/costs.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;

namespace {

// Keep both sizes even. Trades with an even index go to the large account, and the benches expect
// exactly kTrades / 2 of them: 300 gives 150, but 301 would give 151 against an expected 150 and
// every count check would fail.
const int kTrades = quillmark::bench::size(100'000, 300);
constexpr const char* kLarge = "acct-large";

using Stopwatch = std::chrono::steady_clock;

// Ends the whole process on an error, so no figures are printed for work that failed.
void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(s.error()).c_str());
    std::exit(1);
  }
}

// Drops a result's value and keeps its error, so that calls returning different types can all go
// through check.
template <class T>
Status done(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

template <class F>
double seconds(F&& f) {
  auto t0 = Stopwatch::now();
  f();
  return std::chrono::duration<double>(Stopwatch::now() - t0).count();
}

// `db` is declared after `dir`, so it is destroyed first, before the folder that holds its file.
struct Workspace {
  quillmark::fixtures::TempDir dir;
  Database db;

  Workspace() {
    // Times are converted to this computer's zone: pin it so runs compare.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ before any time is converted.
    tzset();
    auto opened = open_database(dir / "quillmark.sqlite3");
    if (!opened) check(std::unexpected(opened.error()), "open");
    db = std::move(*opened);
    // One transaction around all the inserts, so the journal is committed once and not once per
    // trade.
    auto tx = Transaction::begin(db);
    if (!tx) check(std::unexpected(tx.error()), "begin");
    for (int i = 0; i < kTrades; ++i) {
      Trade t = quillmark::fixtures::imported_trade(i);
      // The large account's trades were imported without a commission rate.
      if (i % 2 == 0) {
        // Indexes 0, 2, 4 land here; 3, 9, 15 take the rate marker below; 1, 5, 7 keep what the
        // generator gave them.
        t.account = kLarge;
        t.pnl_source = "calculated:none";
        t.commission.reset();
      } else if (i % 3 == 0) {
        t.pnl_source = "calculated:rate";
      }
      check(insert_trade(db, t), "insert");
    }
    check(done(db.execute("INSERT INTO accounts(account_id,name,file_timezone) VALUES (?1,'Large','local')", kLarge)),
          "account");
    check(tx->commit(), "commit");
  }
};

// Built on the first call, which each bench makes before its timed loop, and then shared by all of
// them. A bench that changes rows must therefore put them back before the next one runs.
Workspace& workspace() {
  static Workspace w;
  return w;
}

// Needs the full journal: a row count other than kTrades ends the run, so it can't be called once
// the large account is deleted.
double read_rows(Database& db) {
  return seconds([&] {
    auto rows = read_trade_rows(db);
    if (!rows || rows->size() != static_cast<std::size_t>(kTrades)) check(Status(std::unexpected(CoreError::database("read"))), "read");
    benchmark::DoNotOptimize(rows);
  });
}

// Divides the totals, so long iterations weigh more than in a mean of ratios. Subjects of 0.2 and
// 0.4 s over floors of 0.1 s each give 300 ms, 100 ms and a ratio of 3.
void report(benchmark::State& state, double subject, double floor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["subject_ms"] = subject / n * 1e3;
  state.counters["ratio"] = subject / floor;
}

void BM_ReinterpretAccountTimes(benchmark::State& state) {
  Database& db = workspace().db;
  double subject = 0, floor = 0;
  for (auto _ : state) {
    floor += read_rows(db);
    double t = seconds([&] {
      auto shift = reinterpret_times(db, kLarge, "America/New_York");
      if (!shift || shift->count != kTrades / 2) check(Status(std::unexpected(CoreError::database("shift"))), "shift");
    });
    subject += t;
    state.SetIterationTime(t);
    // Outside the timer: puts the times back so that the next iteration shifts the same rows
    // again.
    check(done(undo_time_shift(db)), "undo");
  }
  report(state, subject, floor);
}

void BM_UndoReinterpretTimes(benchmark::State& state) {
  Database& db = workspace().db;
  double subject = 0, floor = 0;
  for (auto _ : state) {
    // Each undo needs a shift to take back, so one is made first, untimed.
    check(done(reinterpret_times(db, kLarge, "America/New_York")), "shift");
    floor += read_rows(db);
    double t = seconds([&] {
      auto undone = undo_time_shift(db);
      if (!undone || *undone != kTrades / 2) check(Status(std::unexpected(CoreError::database("undo"))), "undo");
    });
    subject += t;
    state.SetIterationTime(t);
  }
  report(state, subject, floor);
}

// The large account's 50,000 trades without a rate, priced again once a rate is saved.
void BM_RecalculateAccountCommissions(benchmark::State& state) {
  Database& db = workspace().db;
  // `none` stays without a rate and serves to clear the saved one after each pass.
  AccountCosts rate, none;
  rate.per_contract = 4.5;
  double subject = 0, floor = 0;
  for (auto _ : state) {
    check(done(store_account_costs(db, kLarge, rate)), "costs");
    floor += read_rows(db);
    double t = seconds([&] {
      auto count = reapply_account_costs(db, kLarge);
      if (!count || *count != kTrades / 2) check(Status(std::unexpected(CoreError::database("reprice"))), "reprice");
    });
    subject += t;
    state.SetIterationTime(t);
    // The empty costs must be stored before pricing again, since that call works from what is
    // saved. The trades are then without a rate for the next iteration.
    check(done(store_account_costs(db, kLarge, none)), "costs");
    check(done(reapply_account_costs(db, kLarge)), "reprice");
  }
  report(state, subject, floor);
}

void BM_CountCostMarkers(benchmark::State& state) {
  Database& db = workspace().db;
  double subject = 0, floor = 0;
  for (auto _ : state) {
    floor += seconds([&] {
      auto stmt = db.prepare("SELECT account_id,pnl_source FROM trades");
      std::size_t bytes = 0;
      for (;;) {
        auto more = stmt->step();
        if (!more || !*more) break;
        // Adding up the lengths makes the loop fetch both texts of each row.
        bytes += stmt->column_text(0).size() + stmt->column_text(1).size();
      }
      benchmark::DoNotOptimize(bytes);
    });
    double t = seconds([&] {
      auto markers = count_cost_markers(db);
      if (!markers || markers->empty()) check(Status(std::unexpected(CoreError::database("markers"))), "markers");
      benchmark::DoNotOptimize(markers);
    });
    subject += t;
    state.SetIterationTime(t);
  }
  report(state, subject, floor);
}

void BM_DeleteLargeAccount(benchmark::State& state) {
  Database& db = workspace().db;
  // Read before the loop, while all the rows are still there.
  double floor = read_rows(db);
  for (auto _ : state) {
    double t = seconds([&] {
      auto deleted = delete_account_rows(db, kLarge);
      if (!deleted || deleted->trades != kTrades / 2) check(Status(std::unexpected(CoreError::database("delete"))), "delete");
    });
    state.SetIterationTime(t);
    state.counters["delete_ms"] = t * 1e3;
    state.counters["ratio"] = t / floor;
  }
  state.counters["floor_ms"] = floor * 1e3;
}

}  // namespace

// Manual time counts only what SetIterationTime reports, leaving out the floor and the resetting
// steps.
BENCHMARK(BM_ReinterpretAccountTimes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_UndoReinterpretTimes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_RecalculateAccountCommissions)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_CountCostMarkers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
// Registered last because the benches above need the large account. It is held to one iteration
// because a second would find no trades to delete and fail its count check.
BENCHMARK(BM_DeleteLargeAccount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(quillmark::bench::iterations(1));
