// Restoring the backup of a workspace of 100,000 imported trades and 1,000 screenshots
// (150 KB images and 12 KB previews of random bytes) into a new workspace: stage_backup of
// the archive's bytes, then apply_backup "replace", through the dispatcher.
//
// The floor, timed in the same iteration with the standard tools: `unzip` of the archive,
// the sqlite3 shell's "PRAGMA integrity_check" of the extracted database, and, with it
// attached to a new workspace, "INSERT INTO trades SELECT * FROM b.trades" and the same of
// trade_screenshots, rolled back. Also a keep merge of the same backup into the workspace
// it was just restored into (stage and apply "keep"), and the growth of the peak resident
// memory over a restore.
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
#include "core/db.h"
#include "core/model.h"
#include "core/sql.h"
#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/test_shell.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;
namespace bj = boost::json;
namespace fs = std::filesystem;
namespace qd = quillmark::desktop;

namespace {

// The two counts also set how screenshots are spread over trades: fill divides kTrades by
// kScreenshots, so the second must not be zero.
const int kTrades = quillmark::bench::size(100'000, 50);
const int kScreenshots = quillmark::bench::size(1'000, 3);

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "%s failed\n", what.c_str());
  std::exit(1);
}

// Works for a Result of any value type. An error ends the whole process through give_up, so code
// after a check may use the result without testing it again.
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

// The key must include its colon, as in "VmRSS:", because strtol starts right behind it. It skips
// the padding and stops at the unit, so "VmRSS:   2048 kB" gives 2048. A key that is not found
// gives 0.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
// Writing 5 sets VmHWM back to the present resident size. The temporary stream closes at the end
// of the statement, so the reset is done before the caller goes on.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One workspace behind its own dispatcher.
struct Host {
  // Member order matters: app is built on shell, and the dispatcher on app. Destruction runs in
  // reverse, so the folder object goes last, after everything that works inside it.
  quillmark::fixtures::TempDir dir;
  qd::TestShell shell{dir / "data", dir / "Downloads"};
  qd::App app{shell};
  std::unique_ptr<qd::Dispatcher> dispatcher;
  std::string last_reply;

  fs::path data() const { return dir / "data"; }

  // The database is filled while this constructor still owns it, and the transaction in fill has
  // ended before the connection is moved into AppState.
  explicit Host(bool filled) {
    const fs::path shots = data() / "screenshots";
    fs::create_directories(shots);
    fs::create_directories(dir / "Downloads");
    auto db = open_database(data() / "quillmark.sqlite3");
    check(db, "open");
    if (filled) fill(*db, shots);
    app.values().emplace<qd::AppState>(data(), std::move(*db));
    dispatcher = std::make_unique<qd::Dispatcher>(app);
  }

  // One transaction covers all rows, so the inserts do not each pay for a commit.
  static void fill(Database& db, const fs::path& shots) {
    auto tx = Transaction::begin(db);
    check(tx, "begin");
    for (int i = 0; i < kTrades; ++i) check(insert_trade(db, quillmark::fixtures::imported_trade(i)), "trade");
    // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so at full
    // size the pictures alone put about 166 MB in the archive: 1,000 times (153,600 + 12,288)
    // bytes.
    std::mt19937_64 rng(7);
    std::string image(150 * 1024, '\0'), thumb(12 * 1024, '\0');
    for (int i = 0; i < kScreenshots; ++i) {
      const std::string name = "shot-" + std::to_string(i);
      for (auto& c : image) c = static_cast<char>(rng());
      for (auto& c : thumb) c = static_cast<char>(rng());
      std::ofstream(shots / (name + ".png"), std::ios::binary) << image;
      std::ofstream(shots / (name + ".thumb.jpg"), std::ios::binary) << thumb;
      // Screenshots are attached at even steps from the lowest row_index. At full size the step is
      // 100,000 / 1,000 = 100, so shot-0 gets offset 0 and shot-999 offset 99,900. The bytes
      // column takes the size of the image without its thumbnail.
      check(db.execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
                       "VALUES (?1,(SELECT MIN(row_index) FROM trades)+?2,?3,?4,'image/png',?5,"
                       "'2025-01-01T00:00:00+00:00')",
                       name, static_cast<std::int64_t>(i) * (kTrades / kScreenshots), name + ".png", name + ".thumb.jpg",
                       static_cast<std::int64_t>(image.size())),
            "screenshot row");
    }
    check(tx->commit(), "commit");
  }

  // The callback writes to a local by reference, and ok is read as soon as handle returns, so this
  // relies on the reply arriving within that call. On failure last_reply holds the text for the
  // caller's message.
  bool run(const char* command, const bj::value& args) {
    bool ok = false;
    qd::Request request(command, args, [&](qd::ReplyMessage m) {
      ok = m.kind == qd::ReplyMessage::Kind::Json;
      last_reply = std::move(m.text);
    });
    dispatcher->handle(std::move(request));
    return ok;
  }
  // Sends the archive as raw bytes instead of JSON. The copy into Bytes is made on each call, so
  // it counts in the measured time and peak memory.
  bool stage(const std::string& archive) {
    bool ok = false;
    dispatcher->handle(qd::Request("stage_backup", qd::Bytes(archive.begin(), archive.end()), [&](qd::ReplyMessage m) {
      ok = m.kind == qd::ReplyMessage::Kind::Json;
      last_reply = std::move(m.text);
    }));
    return ok;
  }
};

// The archive of the filled workspace, made once.
const std::string& archive() {
  // Built on the first call and kept until the process ends, so later repetitions reuse it. The
  // source workspace is gone once the lambda returns; only the bytes stay.
  static const std::string bytes = [] {
    Host source(true);
    if (!source.run("export_backup", bj::object{{"fileName", "bench"}, {"device", bj::object{}}}))
      give_up("export: " + source.last_reply);
    std::ifstream in(source.dir / "Downloads" / "bench.zip", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

double floor_seconds(const std::string& bytes) {
  quillmark::fixtures::TempDir work;
  const fs::path zip = work / "b.zip";
  std::ofstream(zip, std::ios::binary) << bytes;
  {
    // The scope closes this connection before the sqlite3 process opens the same file.
    auto db = open_database(work / "new.sqlite3");
    check(db, "new workspace");
  }
  const std::string extracted = (work / "x" / "quillmark.sqlite3").string();
  // The steps are chained with &&, so any failure, or an integrity result other than ok, gives a
  // nonzero status. SELECT * matches columns by position, so both databases need the same column
  // order.
  const std::string line = "unzip -q '" + zip.string() + "' -d '" + (work / "x").string() + "' && test \"$(sqlite3 '" +
                           extracted + "' 'PRAGMA integrity_check')\" = ok && sqlite3 '" +
                           (work / "new.sqlite3").string() + "' \"ATTACH '" + extracted +
                           "' AS b; BEGIN; INSERT INTO trades SELECT * FROM b.trades; "
                           "INSERT INTO trade_screenshots SELECT * FROM b.trade_screenshots; ROLLBACK;\"";
  // Only the shell line is timed; writing the archive and creating the database come before it.
  // Wall time is used because the work happens in child processes.
  return seconds([&] {
    if (std::system(line.c_str()) != 0) give_up("floor");
  });
}

void BM_RestoreReplaceIntoNewWorkspace(benchmark::State& state) {
  const std::string& bytes = archive();
  double subject = 0, floor = 0, merge = 0;
  long growth_kib = 0;
  for (auto _ : state) {
    floor += floor_seconds(bytes);
    Host target(false);
    // The starting size is read after the target is built, so neither its set-up nor the archive
    // already in memory counts as growth.
    const long before = status_kib("VmRSS:");
    reset_peak();
    subject += seconds([&] {
      if (!target.stage(bytes)) give_up("stage: " + target.last_reply);
      if (!target.run("apply_backup", bj::object{{"mode", "replace"}})) give_up("replace: " + target.last_reply);
    });
    // Read before the merge starts, so the peak belongs to the replace alone. Across iterations
    // the largest growth is kept, while the times are summed.
    growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
    merge += seconds([&] {
      if (!target.stage(bytes)) give_up("stage again: " + target.last_reply);
      if (!target.run("apply_backup", bj::object{{"mode", "keep"}})) give_up("keep: " + target.last_reply);
    });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["subject_ms"] = subject * 1000 / n;
  state.counters["floor_ms"] = floor * 1000 / n;
  // Both sums cover the same iterations, so the ratio needs no division by n: 3 s against 2 s
  // gives 1.5.
  state.counters["ratio"] = subject / floor;
  state.counters["keep_merge_ms"] = merge * 1000 / n;
  state.counters["archive_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth_kib) / 1024.0;
}

}  // namespace

// The benchmark's own time also includes the floor, the set-up and the merge, so the counters are
// the figures to compare. With one iteration per repetition, each repetition reports its own set.
BENCHMARK(BM_RestoreReplaceIntoNewWorkspace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(quillmark::bench::iterations(3));
