// Backups of a workspace of 100,000 imported trades and 1,000 screenshots, both ways.
//
// Export: export_backup through the dispatcher with the archive synced to the disk, each
// screenshot a 150 KB image and a 12 KB preview of random bytes (as real images are). The
// floor, timed in the same iteration: the sqlite3 shell's "VACUUM INTO", `zip -6` of that
// snapshot, `zip -0 -r` of the screenshots folder, then `sync`. Also the archive's size,
// its write rate and the growth of the peak resident memory during the export.
//
// Merge, as the restore screen's dry run does: the backup merged in keep mode (a) into a
// new workspace, where every trade is inserted, and (b) into the workspace it was made
// from, where every trade is recognised. The floor, timed in the same iteration: a bare
// read of the backup's trades plus, with the backup attached, one "INSERT INTO main.trades
// ... SELECT ... FROM b.trades" of every trade column, rolled back. `trades_per_s` is the
// merge's own speed.
//
// Restore: the exported archive staged and applied "replace" (stage_backup, apply_backup)
// into a new workspace through the dispatcher. The floor, timed in the same iteration:
// `unzip` of the archive, the sqlite3 shell's "PRAGMA integrity_check" of the extracted
// database and, with it attached to a new workspace, "INSERT INTO trades SELECT * FROM
// b.trades" and the same of trade_screenshots, rolled back. Also a keep merge of the same
// backup into the workspace it was just restored into, and the growth of the peak
// resident memory over the restore.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "bench/command_host.h"
#include "core/backup/merge.h"
#include "core/db.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

const int kTrades = quillmark::bench::size(100'000, 200);
const int kScreenshots = quillmark::bench::size(1'000, 3);

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "%s failed\n", what.c_str());
  std::exit(1);
}

template <class T>
void check(const Result<T>& r, const std::string& what) {
  if (!r) give_up(what + ": " + describe_error(r.error()));
}

template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Database open(const fs::path& path) {
  auto db = open_database(path);
  check(db, "open " + path.string());
  return std::move(*db);
}

// Fills `db` with the trades and a screenshot row for every 97th of them, in one
// transaction. With `screenshots` set, each row's image and preview are written there.
void fill_workspace(Database& db, const fs::path* screenshots) {
  auto tx = Transaction::begin(db);
  check(tx, "begin");
  for (int i = 0; i < kTrades; ++i) check(insert_trade(db, quillmark::fixtures::imported_trade(i)), "insert trade");
  std::mt19937_64 rng(7);
  std::string image(150 * 1024, '\0'), thumb(12 * 1024, '\0');
  for (int i = 0; i < kScreenshots; ++i) {
    const std::string name = "shot-" + std::to_string(i);
    if (screenshots != nullptr) {
      for (auto& c : image) c = static_cast<char>(rng());
      for (auto& c : thumb) c = static_cast<char>(rng());
      std::ofstream(*screenshots / (name + ".png"), std::ios::binary) << image;
      std::ofstream(*screenshots / (name + ".thumb.jpg"), std::ios::binary) << thumb;
    }
    check(db.execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
                     "VALUES (?1,(SELECT MIN(row_index) FROM trades)+?2,?3,?4,'image/png',?5,"
                     "'2025-01-01T00:00:00+00:00')",
                     name, static_cast<std::int64_t>(i) * 97, name + ".png", name + ".thumb.jpg",
                     static_cast<std::int64_t>(image.size())),
          "screenshot row");
  }
  check(tx->commit(), "commit");
}

// ---- export -----------------------------------------------------------------------------

// Resident memory from /proc/self/status ("VmRSS:" now, "VmHWM:" the peak), in KiB.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
// Starts the peak over from the present use.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Host : quillmark::bench::CommandHost {
  Host() {
    const fs::path shots = data() / "screenshots";
    fs::create_directories(shots);
    fs::create_directories(downloads());
    Database db = open(data() / "quillmark.sqlite3");
    fill_workspace(db, &shots);
    serve(std::move(db));
  }
};

Host& host() {
  static Host h;
  return h;
}

// The same work done by the standard tools, in their own processes.
double export_floor_seconds(Host& h) {
  const fs::path work = h.dir / "floor";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string snap = (work / "snap.sqlite3").string();
  const std::string line = "sqlite3 '" + (h.data() / "quillmark.sqlite3").string() + "' \"VACUUM INTO '" + snap +
                           "'\" && zip -q -6 '" + (work / "db.zip").string() + "' '" + snap + "' && cd '" +
                           h.data().string() + "' && zip -q -0 -r '" + (work / "shots.zip").string() +
                           "' screenshots && sync";
  double s = seconds([&] {
    if (std::system(line.c_str()) != 0) give_up("floor");
  });
  fs::remove_all(work);
  return s;
}

void BM_ExportBackup(benchmark::State& state) {
  Host& h = host();
  const bj::value args = bj::object{{"fileName", "bench"}, {"device", bj::object{{"quillmark.theme", "dark"}}}};
  double subject = 0, floor = 0;
  std::uintmax_t bytes = 0;
  long growth_kib = 0;
  for (auto _ : state) {
    floor += export_floor_seconds(h);
    const long before = status_kib("VmRSS:");
    reset_peak();
    subject += seconds([&] {
      if (!h.run("export_backup", args)) state.SkipWithError(h.last_reply.c_str());
    });
    growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
    state.PauseTiming();
    const fs::path file = h.downloads() / "bench.zip";
    bytes = fs::file_size(file);
    fs::remove(file);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["subject_ms"] = subject * 1000 / n;
  state.counters["floor_ms"] = floor * 1000 / n;
  state.counters["ratio"] = subject / floor;
  state.counters["archive_bytes"] = static_cast<double>(bytes);
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / (subject / n);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth_kib) / 1024.0;
}

// ---- merge ------------------------------------------------------------------------------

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
      fill_workspace(db, nullptr);
      check(db.execute("VACUUM INTO ?1", (dir / "same.sqlite3").string()), "copy");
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
double merge_floor_seconds(Database& live) {
  const Workspaces& w = workspaces();
  return seconds([&] {
    auto backup = open_untrusted_readonly(w.backup);
    check(backup, "open backup");
    auto stmt = backup->prepare("SELECT * FROM trades");
    check(stmt, "select");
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
    if (rows != kTrades) give_up("bare read");
    benchmark::DoNotOptimize(bytes);

    std::string columns;
    for (const auto& c : kTradeColumns) {
      if (!columns.empty()) columns += ',';
      columns += c.column;
    }
    check(live.execute("ATTACH DATABASE ?1 AS b", w.backup.string()), "attach");
    {
      auto tx = Transaction::begin(live);
      check(tx, "begin");
      check(live.execute("INSERT INTO main.trades (" + columns + ") SELECT " + columns + " FROM b.trades"),
            "insert select");
    }  // rolled back
    check(live.execute("DETACH DATABASE b"), "detach");
  });
}

void run_merge(benchmark::State& state, Database& live, std::int64_t added, std::int64_t existing) {
  Workspaces& w = workspaces();
  double subject = 0, floor = 0;
  for (auto _ : state) {
    floor += merge_floor_seconds(live);
    double t = seconds([&] {
      auto counts = backup::merge_backup_database(live, w.backup, w.staged, w.shots, false, true);
      check(counts, "merge");
      const auto& trades = counts->at("trades").as_object();
      if (trades.at("added").as_int64() != added || trades.at("existing").as_int64() != existing)
        give_up("merge counts");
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

void BM_MergeBackupIntoNewWorkspace(benchmark::State& state) { run_merge(state, workspaces().fresh, kTrades, 0); }

void BM_MergeBackupIntoSameWorkspace(benchmark::State& state) { run_merge(state, workspaces().same, 0, kTrades); }

// ---- restore ----------------------------------------------------------------------------

// The archive of the export workspace, made once.
const std::string& archive() {
  static const std::string bytes = [] {
    Host& h = host();
    if (!h.run("export_backup", bj::object{{"fileName", "restore"}, {"device", bj::object{}}}))
      give_up("export: " + h.last_reply);
    const fs::path file = h.downloads() / "restore.zip";
    std::ifstream in(file, std::ios::binary);
    std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(file);
    return out;
  }();
  return bytes;
}

// The archive arrives as the request's body; building that body is the transport's work, so
// callers make it before their timer starts.
quillmark::desktop::Bytes body_of(const std::string& bytes) { return quillmark::desktop::Bytes(bytes.begin(), bytes.end()); }

bool stage(quillmark::bench::CommandHost& h, quillmark::desktop::Bytes body) {
  bool ok = false;
  h.dispatcher->handle(quillmark::desktop::Request(
      "stage_backup", std::move(body), [&](quillmark::desktop::ReplyMessage m) {
        ok = m.kind == quillmark::desktop::ReplyMessage::Kind::Json;
        h.last_reply = std::move(m.text);
      }));
  return ok;
}

double restore_floor_seconds(const std::string& bytes) {
  quillmark::fixtures::TempDir work;
  const fs::path zip = work / "b.zip";
  std::ofstream(zip, std::ios::binary) << bytes;
  open(work / "new.sqlite3");
  const std::string extracted = (work / "x" / "quillmark.sqlite3").string();
  const std::string line = "unzip -q '" + zip.string() + "' -d '" + (work / "x").string() + "' && test \"$(sqlite3 '" +
                           extracted + "' 'PRAGMA integrity_check')\" = ok && sqlite3 '" +
                           (work / "new.sqlite3").string() + "' \"ATTACH '" + extracted +
                           "' AS b; BEGIN; INSERT INTO trades SELECT * FROM b.trades; "
                           "INSERT INTO trade_screenshots SELECT * FROM b.trade_screenshots; ROLLBACK;\"";
  return seconds([&] {
    if (std::system(line.c_str()) != 0) give_up("restore floor");
  });
}

void BM_RestoreReplaceIntoNewWorkspace(benchmark::State& state) {
  const std::string& bytes = archive();
  double subject = 0, floor = 0, merge = 0;
  long growth_kib = 0;
  for (auto _ : state) {
    floor += restore_floor_seconds(bytes);
    quillmark::bench::CommandHost target;
    fs::create_directories(target.data() / "screenshots");
    target.serve(open(target.data() / "quillmark.sqlite3"));
    const long before = status_kib("VmRSS:");
    reset_peak();
    quillmark::desktop::Bytes body = body_of(bytes);
    subject += seconds([&] {
      if (!stage(target, std::move(body))) give_up("stage: " + target.last_reply);
      if (!target.run("apply_backup", bj::object{{"mode", "replace"}})) give_up("replace: " + target.last_reply);
    });
    growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
    body = body_of(bytes);
    merge += seconds([&] {
      if (!stage(target, std::move(body))) give_up("stage again: " + target.last_reply);
      if (!target.run("apply_backup", bj::object{{"mode", "keep"}})) give_up("keep: " + target.last_reply);
    });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["subject_ms"] = subject * 1000 / n;
  state.counters["floor_ms"] = floor * 1000 / n;
  state.counters["ratio"] = subject / floor;
  state.counters["keep_merge_ms"] = merge * 1000 / n;
  state.counters["archive_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth_kib) / 1024.0;
}

}  // namespace

BENCHMARK(BM_RestoreReplaceIntoNewWorkspace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(quillmark::bench::size(3, 1));
BENCHMARK(BM_ExportBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(quillmark::bench::size(3, 1));
BENCHMARK(BM_MergeBackupIntoNewWorkspace)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_MergeBackupIntoSameWorkspace)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(quillmark::bench::min_time(3.0));
