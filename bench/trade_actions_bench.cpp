// The trades page's actions over 100,000 stored trades with two fills each, one in fifty
// stored twice: deleting 10 trades beside read_trade_rows (the floor of any reader of the
// table) and 10 of 250,000 beside load_trades, the duplicate groups of every account and the CSV export beside load_trades,
// and adding and reading back one 15 MB screenshot. Each iteration times the floor and the
// subject back to back, so the `ratio` counter compares them under the same load.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/command_host.h"
#include "core/base64.h"
#include "core/db.h"
#include "core/memory.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

using namespace quillmark::core;
namespace bj = boost::json;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

const int kTrades = quillmark::bench::size(100'000, 300);
const int kScaleTrades = quillmark::bench::size(250'000, 600);
constexpr int kTwiceEvery = 50;

void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(s.error()).c_str());
    std::exit(1);
  }
}

double seconds_since(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// The workspace and the application over it, answering commands as the page's bridge hands
// them over (arguments already parsed).
struct Host : quillmark::bench::CommandHost {
  explicit Host(int trades) {
    // As in the app, where every screen loads the trade list and so keeps freed memory.
    keep_freed_memory();
    fs::create_directories(dir / "data" / "screenshots");
    fs::create_directories(dir / "Downloads");
    auto db = open_database(dir / "data" / "quillmark.sqlite3");
    if (!db) check(std::unexpected(db.error()), "open");
    auto tx = Transaction::begin(*db);
    if (!tx) check(std::unexpected(tx.error()), "begin");
    for (int i = 0; i < trades; ++i) {
      Trade t = quillmark::fixtures::imported_trade(i);
      // Two fills per trade, as the import writes a trade's legs.
      t.fills = json::SharedValue(bj::array{bj::object{{"openFillId", "F" + std::to_string(2 * i)},
                                                       {"opened", t.entry_time},
                                                       {"entry", *t.entry},
                                                       {"qty", *t.qty},
                                                       {"closeFillId", "F" + std::to_string(2 * i + 1)},
                                                       {"closed", t.exit_time},
                                                       {"exit", *t.exit}}});
      check(insert_trade(*db, t), "insert");
      if (i % kTwiceEvery == 0) check(insert_trade(*db, t), "insert");
    }
    check(tx->commit(), "commit");
    serve(std::move(*db));
  }
};

Host& host() {
  static Host h(kTrades);
  return h;
}

// A workspace of a trader with years of fills.
Host& scale_host() {
  static Host h(kScaleTrades);
  return h;
}

// The figures of a run: the subject's and the floor's summed seconds.
void report(benchmark::State& state, double subject, double floor) {
  state.counters["subject_ms"] = subject * 1000 / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = subject / floor;
}

double time_read_trade_rows(Database& db) {
  auto t0 = SteadyClock::now();
  auto rows = read_trade_rows(db);
  double s = seconds_since(t0);
  if (!rows) check(std::unexpected(rows.error()), "read_trade_rows");
  return s;
}

double time_load_trades(Host& h) {
  auto guard = h.app.values().find<quillmark::desktop::AppState>()->lock();
  auto t0 = SteadyClock::now();
  auto trades = load_trades(guard->db());
  double s = seconds_since(t0);
  if (!trades) check(std::unexpected(trades.error()), "load_trades");
  return s;
}

// Ten trades spread over the table (some with a stored twin), read whole so they can be put
// back after the deletion.
std::vector<Trade> choose_ten(Database& db, std::int64_t iteration) {
  auto count = db.query_row("SELECT COUNT(*) FROM trades", [](const Statement& r) { return r.column_int64(0); });
  if (!count) check(std::unexpected(count.error()), "count");
  std::vector<Trade> chosen;
  for (std::int64_t k = 0; k < 10; ++k) {
    auto row = db.query_row("SELECT row_index FROM trades ORDER BY row_index LIMIT 1 OFFSET ?1",
                            [](const Statement& r) { return r.column_int64(0); }, (k * 9973 + iteration * 31) % *count);
    if (!row) check(std::unexpected(row.error()), "choose");
    auto t = read_trade_row(db, *row);
    if (!t) check(std::unexpected(t.error()), "read");
    chosen.push_back(std::move(**t));
  }
  return chosen;
}

// Deleting ten trades through the command, put back afterwards outside the timing; the
// floor is timed beside each deletion.
template <class Floor>
void delete_ten(benchmark::State& state, Host& h, Floor floor_of) {
  double subject = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Trade> chosen;
    bj::array rows;
    {
      auto guard = h.app.values().find<quillmark::desktop::AppState>()->lock();
      chosen = choose_ten(guard->db(), static_cast<std::int64_t>(state.iterations()));
      for (const Trade& t : chosen) rows.push_back(t.row_index);
    }
    floor += floor_of(h);
    const bj::value args = bj::object{{"rowIndices", std::move(rows)}};
    state.ResumeTiming();
    auto t0 = SteadyClock::now();
    if (!h.run("delete_trades", args)) state.SkipWithError(h.last_reply.c_str());
    subject += seconds_since(t0);
    state.PauseTiming();
    {
      auto guard = h.app.values().find<quillmark::desktop::AppState>()->lock();
      for (const Trade& t : chosen) check(insert_trade(guard->db(), t), "put back");
    }
    state.ResumeTiming();
  }
  report(state, subject, floor);
}

// Beside read_trade_rows, the floor of any reader of the whole table.
void BM_DeleteTenTrades(benchmark::State& state) {
  delete_ten(state, host(), [](Host& h) {
    auto guard = h.app.values().find<quillmark::desktop::AppState>()->lock();
    return time_read_trade_rows(guard->db());
  });
}

// Ten of 250,000 trades, beside load_trades of the same workspace: the deletion reads only
// the rows that can share a group or a fill with the ten.
//
// Beside it, one search of every stored trade's leg text for one fill id, the least any
// exact check that no remaining trade still names a released fill can read while fill ids
// have no index of their own (median of three, against the same floor).
void BM_DeleteTradesAtScale(benchmark::State& state) {
  Host& h = scale_host();
  delete_ten(state, h, time_load_trades);
  std::vector<double> scans;
  for (int i = 0; i < 3; ++i) {
    auto guard = h.app.values().find<quillmark::desktop::AppState>()->lock();
    auto t0 = SteadyClock::now();
    auto named = guard->db().query_row("SELECT count(*) FROM trades WHERE instr(fills, '\"F1\"') > 0",
                                       [](const Statement& r) { return r.column_int64(0); });
    scans.push_back(seconds_since(t0));
    if (!named) check(std::unexpected(named.error()), "leg scan");
  }
  std::sort(scans.begin(), scans.end());
  state.counters["leg_scan_ms"] = scans[1] * 1000;
  state.counters["leg_scan_ratio"] = scans[1] * 1000 / state.counters["floor_ms"];
}

void BM_DuplicateGroupsOfEveryAccount(benchmark::State& state) {
  Host& h = host();
  double subject = 0, floor = 0;
  const bj::value args = bj::object{};
  std::size_t groups = 0;
  for (auto _ : state) {
    floor += time_load_trades(h);
    auto t0 = SteadyClock::now();
    if (!h.run("duplicate_trades", args)) state.SkipWithError(h.last_reply.c_str());
    subject += seconds_since(t0);
    groups = bj::parse(h.last_reply).as_array().size();
  }
  state.counters["groups"] = static_cast<double>(groups);
  report(state, subject, floor);
}

void BM_ExportTradesCsv(benchmark::State& state) {
  Host& h = host();
  double subject = 0, floor = 0;
  const bj::value args = bj::object{{"fileName", "bench"}};
  std::uintmax_t size = 0;
  for (auto _ : state) {
    floor += time_load_trades(h);
    auto t0 = SteadyClock::now();
    if (!h.run("export_trades_csv", args)) state.SkipWithError(h.last_reply.c_str());
    subject += seconds_since(t0);
    state.PauseTiming();
    const fs::path file = h.dir / "Downloads" / "bench.csv";
    size = fs::file_size(file);
    fs::remove(file);
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  report(state, subject, floor);
}

// One 15 MB PNG with a small JPEG preview added to a trade, then read back whole; the
// screenshot is deleted again outside the timing so the trade never reaches its limit.
void BM_Screenshot15MB(benchmark::State& state) {
  Host& h = host();
  std::string image(15 * 1024 * 1024, '\x5a');
  image.replace(0, 8, std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string url = "data:image/png;base64," + base64_encode(image);
  const std::string thumb = "data:image/jpeg;base64," + base64_encode(std::string("\xff\xd8\xff\xe0", 4) + std::string(40 * 1024, 'j'));
  std::int64_t row = 0;
  {
    auto guard = h.app.values().find<quillmark::desktop::AppState>()->lock();
    row = guard->db().query_row("SELECT MAX(row_index) FROM trades", [](const Statement& r) { return r.column_int64(0); })
              .value_or(1);
  }
  const bj::value add = bj::object{{"rowIndex", row}, {"image", url}, {"thumb", thumb}, {"width", 3840}, {"height", 2160}};
  double added = 0, read = 0;
  for (auto _ : state) {
    auto t0 = SteadyClock::now();
    if (!h.run("add_trade_screenshot", add)) state.SkipWithError(h.last_reply.c_str());
    added += seconds_since(t0);
    const std::string id(bj::parse(h.last_reply).at("id").as_string());
    const bj::value get = bj::object{{"id", id}, {"thumb", false}};
    t0 = SteadyClock::now();
    if (!h.run("read_trade_screenshot", get)) state.SkipWithError(h.last_reply.c_str());
    read += seconds_since(t0);
    state.PauseTiming();
    if (!h.run("delete_trade_screenshot", bj::object{{"id", id}})) state.SkipWithError(h.last_reply.c_str());
    state.ResumeTiming();
  }
  state.counters["add_ms"] = added * 1000 / static_cast<double>(state.iterations());
  state.counters["read_ms"] = read * 1000 / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_DeleteTenTrades)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_DeleteTradesAtScale)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_DuplicateGroupsOfEveryAccount)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_ExportTradesCsv)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(3.0));
BENCHMARK(BM_Screenshot15MB)->Unit(benchmark::kMillisecond)->MinTime(quillmark::bench::min_time(2.0));
