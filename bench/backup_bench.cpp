// Merging a large backup, as the restore screen's dry run does: a backup of 100,000 imported
// trades with 1,000 screenshot rows, merged in keep mode (a) into a new workspace, where
// every trade is inserted, and (b) into the workspace it was made from, where every trade
// is recognised. Each iteration also times the floor under the same load: a bare read of
// the backup's trades plus, with the backup attached, one "INSERT INTO main.trades ...
// SELECT ... FROM b.trades" of the 45 trade columns, rolled back. The `ratio` counter
// compares the two; `trades_per_s` is the merge's own speed.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/backup/merge.h"
#include "core/db.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;
namespace fs = std::filesystem;

namespace {

constexpr int kTrades = 100'000;
constexpr int kScreenshots = 1'000;
using Stopwatch = std::chrono::steady_clock;

void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(s.error()).c_str());
    std::exit(1);
  }
}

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

Database open(const fs::path& path) {
  auto db = open_database(path);
  check(done(db), "open");
  return std::move(*db);
}

struct Workspaces {
  quillmark::fixtures::TempDir dir;
  fs::path backup = dir / "quillmark.restoring.sqlite3";
  fs::path staged = dir / "screenshots.restoring";
  fs::path shots = dir / "screenshots";
  Database fresh;  // case (a)
  Database same;   // case (b)

  Workspaces() {
    {
      Database db = open(backup);
      auto tx = Transaction::begin(db);
      check(done(tx), "begin");
      for (int i = 0; i < kTrades; ++i) check(insert_trade(db, quillmark::fixtures::imported_trade(i)), "insert");
      for (int i = 0; i < kScreenshots; ++i) {
        auto r = db.execute(
            "INSERT INTO trade_screenshots(id,row_index,file_name,thumb_name,mime,bytes,created) "
            "VALUES (?1,?2,?3,?4,'image/png',1000,'2024-01-01T00:00:00+00:00')",
            "shot-" + std::to_string(i), static_cast<std::int64_t>(2 + i * 97), "s" + std::to_string(i) + ".png",
            "t" + std::to_string(i) + ".png");
        check(done(r), "screenshot");
      }
      check(tx->commit(), "commit");
      check(done(db.execute("VACUUM INTO ?1", (dir / "same.sqlite3").string())), "copy");
    }
    fs::create_directories(staged);
    fs::create_directories(shots);
    fresh = open(dir / "fresh.sqlite3");
    same = open(dir / "same.sqlite3");
  }
};

Workspaces& workspaces() {
  static Workspaces w;
  return w;
}

// Touches every cell of the backup's trades, then copies them into the live table in a
// transaction that is rolled back.
double floor_seconds(Database& live) {
  const Workspaces& w = workspaces();
  return seconds([&] {
    Database backup;
    {
      auto opened = open_untrusted_readonly(w.backup);
      check(done(opened), "open backup");
      backup = std::move(*opened);
    }
    auto stmt = backup.prepare("SELECT * FROM trades");
    check(done(stmt), "select");
    std::size_t rows = 0, bytes = 0;
    for (;;) {
      auto more = stmt->step();
      if (!more || !*more) break;
      ++rows;
      for (int i = 0; i < stmt->column_count(); ++i) {
        switch (stmt->column_type(i)) {
          case ColumnType::Text: bytes += stmt->column_text(i).size(); break;
          case ColumnType::Real: bytes += static_cast<std::size_t>(stmt->column_double(i) != 0); break;
          case ColumnType::Integer: bytes += static_cast<std::size_t>(stmt->column_int64(i)); break;
          default: break;
        }
      }
    }
    if (rows != kTrades) check(Status(std::unexpected(CoreError::database("bare read"))), "bare read");
    benchmark::DoNotOptimize(bytes);

    std::string columns;
    for (const auto& c : kTradeColumns) {
      if (!columns.empty()) columns += ',';
      columns += c.column;
    }
    check(done(live.execute("ATTACH DATABASE ?1 AS b", w.backup.string())), "attach");
    {
      auto tx = Transaction::begin(live);
      check(done(tx), "begin");
      check(done(live.execute("INSERT INTO main.trades (" + columns + ") SELECT " + columns + " FROM b.trades")),
            "insert select");
    }  // rolled back
    check(done(live.execute("DETACH DATABASE b")), "detach");
  });
}

void run_merge(benchmark::State& state, Database& live, std::int64_t added, std::int64_t existing) {
  Workspaces& w = workspaces();
  double subject = 0, floor = 0;
  for (auto _ : state) {
    floor += floor_seconds(live);
    double t = seconds([&] {
      auto counts = backup::merge_backup_database(live, w.backup, w.staged, w.shots, false, true);
      check(done(counts), "merge");
      const auto& trades = counts->at("trades").as_object();
      if (trades.at("added").as_int64() != added || trades.at("existing").as_int64() != existing)
        check(Status(std::unexpected(CoreError::database("unexpected counts"))), "counts");
    });
    subject += t;
    state.SetIterationTime(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["subject_ms"] = subject / n * 1e3;
  state.counters["ratio"] = subject / floor;
  state.counters["trades_per_s"] = kTrades * n / subject;
}

void BM_MergeBackupIntoNewWorkspace(benchmark::State& state) {
  run_merge(state, workspaces().fresh, kTrades, 0);
}

void BM_MergeBackupIntoSameWorkspace(benchmark::State& state) {
  run_merge(state, workspaces().same, 0, kTrades);
}

}  // namespace

BENCHMARK(BM_MergeBackupIntoNewWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MergeBackupIntoSameWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
