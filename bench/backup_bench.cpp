// export_backup of a workspace of 100,000 trades and 1,000 screenshots (a 150 KB image and
// a 12 KB preview each, random bytes as real images are), through the dispatcher with the
// archive synced to the disk. The floor, timed in the same iteration: the sqlite3 shell's
// "VACUUM INTO", `zip -6` of that snapshot, `zip -0 -r` of the screenshots folder, then
// `sync`. Also the archive's size, its write rate and the growth of the peak resident
// memory during the export.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <cstring>
#include <string>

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
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kTrades = 100'000;
constexpr int kScreenshots = 1'000;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what.c_str());
    std::exit(1);
  }
}

double seconds_since(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// Resident memory from /proc/self/status ("VmRSS:" now, "VmHWM:" the peak), in KiB.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}
// Starts the peak over from the present use.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Host {
  quillmark::fixtures::TempDir dir;
  quillmark::desktop::TestShell shell{dir / "data", dir / "Downloads"};
  quillmark::desktop::App app{shell};
  std::unique_ptr<quillmark::desktop::Dispatcher> dispatcher;
  std::string last_reply;

  fs::path data() const { return dir / "data"; }
  fs::path downloads() const { return dir / "Downloads"; }

  Host() {
    fs::create_directories(data() / "screenshots");
    fs::create_directories(downloads());
    auto db = open_database(data() / "quillmark.sqlite3");
    check(db.has_value(), "open");
    auto tx = Transaction::begin(*db);
    check(tx.has_value(), "begin");
    for (int i = 0; i < kTrades; ++i) check(insert_trade(*db, quillmark::fixtures::imported_trade(i)).has_value(), "insert");
    std::mt19937_64 rng(7);
    std::string image(150 * 1024, '\0'), thumb(12 * 1024, '\0');
    for (int i = 0; i < kScreenshots; ++i) {
      for (auto& c : image) c = static_cast<char>(rng());
      for (auto& c : thumb) c = static_cast<char>(rng());
      const std::string name = "shot-" + std::to_string(i);
      std::ofstream(data() / "screenshots" / (name + ".png"), std::ios::binary) << image;
      std::ofstream(data() / "screenshots" / (name + ".thumb.jpg"), std::ios::binary) << thumb;
      auto added = db->execute(
          "INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
          "VALUES (?1,(SELECT MIN(row_index) FROM trades)+?2,?3,?4,'image/png',?5,'2025-01-01T00:00:00+00:00')",
          name, static_cast<std::int64_t>(i), name + ".png", name + ".thumb.jpg", static_cast<std::int64_t>(image.size()));
      if (!added) check(false, "screenshot row: " + describe_error(added.error()));
    }
    check(tx->commit().has_value(), "commit");
    app.values().emplace<quillmark::desktop::AppState>(data(), std::move(*db));
    dispatcher = std::make_unique<quillmark::desktop::Dispatcher>(app);
  }

  bool run(const char* command, const bj::value& args) {
    bool ok = false;
    quillmark::desktop::Request request(command, args, [&](quillmark::desktop::ReplyMessage m) {
      ok = m.kind == quillmark::desktop::ReplyMessage::Kind::Json;
      last_reply = std::move(m.text);
    });
    dispatcher->handle(std::move(request));
    return ok;
  }
};

Host& host() {
  static Host h;
  return h;
}

// The same work done by the standard tools, in their own processes.
double time_floor(Host& h) {
  const fs::path work = h.dir / "floor";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string snap = (work / "snap.sqlite3").string();
  const std::string line = "sqlite3 '" + (h.data() / "quillmark.sqlite3").string() + "' \"VACUUM INTO '" + snap +
                           "'\" && zip -q -6 '" + (work / "db.zip").string() + "' '" + snap + "' && cd '" +
                           h.data().string() + "' && zip -q -0 -r '" + (work / "shots.zip").string() +
                           "' screenshots && sync";
  auto t0 = SteadyClock::now();
  check(std::system(line.c_str()) == 0, "floor");
  double s = seconds_since(t0);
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
    floor += time_floor(h);
    const long before = status_kib("VmRSS:");
    reset_peak();
    auto t0 = SteadyClock::now();
    if (!h.run("export_backup", args)) state.SkipWithError(h.last_reply.c_str());
    subject += seconds_since(t0);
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

}  // namespace

BENCHMARK(BM_ExportBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
