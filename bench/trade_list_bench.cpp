// The trade list that every dashboard call starts from: load_trades over 100,000 stored
// trades, beside a bare SELECT loop over the same rows that only touches each cell, which
// is the floor any reader of the table pays.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <fmt/core.h>

#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/db.h"
#include "core/model.h"
#include "core/settings.h"
#include "testing/temp_dir.h"

using namespace quillmark::core;
namespace bj = boost::json;

namespace {

constexpr int kTrades = 100'000;

void check(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(s.error()).c_str());
    std::exit(1);
  }
}

// A trade as an import of a futures account leaves it: prices, costs, two fills, a flag
// or two, and now and then a journal entry.
Trade imported_trade(int i) {
  static const char* const symbols[] = {"ES", "NQ", "CL", "GC", "MES", "MNQ"};
  Trade t;
  int day = i / 40;
  char when[32];
  std::snprintf(when, sizeof when, "20%02d-%02d-%02d %02d:%02d:00", 20 + day / 336 % 10, 1 + day / 28 % 12,
                1 + day % 28, 8 + i % 14, i % 60);
  t.entry_time = when;
  t.exit_time = t.entry_time;
  t.symbol = symbols[i % 6];
  t.symbol_raw = fmt::format("{}H4", t.symbol);
  t.side = i % 3 ? "Long" : "Short";
  t.qty = 1 + i % 4;
  t.entry = 5000 + (i % 100) * 0.25;
  t.exit = *t.entry + ((i % 7) - 3) * 1.25;
  t.multiplier = 50;
  t.fees = 4.12;
  t.commission = 2.5;
  t.net_pnl = (*t.exit - *t.entry) * *t.qty * 50 - 4.12;
  t.gross_pnl = *t.net_pnl + 4.12;
  t.currency = "USD";
  t.account = i % 2 ? "acct-eval-50k" : "acct-funded-100k";
  t.import_batch = fmt::format("batch-{}", i / 500);
  t.ticket = fmt::format("P{}", 100000 + i);
  t.pnl_source = "broker-net";
  t.setup = i % 5 ? "Opening drive" : "";
  if (i % 10 == 0) t.flags = {"invalid-date"};
  if (i % 4 == 0) {
    t.notes = "Waited for the retest before entering; exit was early.";
    t.mindset = "calm";
    t.plan_followed = "yes";
    t.mistakes = {"early-exit"};
    t.confluences = {"VWAP", "Trend"};
  }
  bj::array fills;
  for (int f = 0; f < 2; ++f)
    fills.push_back(bj::object{{"id", fmt::format("F{}", i * 2 + f)}, {"time", t.entry_time}, {"symbol", t.symbol},
                               {"buy", f == 0}, {"qty", *t.qty}, {"price", f == 0 ? *t.entry : *t.exit},
                               {"commission", 1.25}});
  t.fills = json::SharedValue(std::move(fills));
  return t;
}

struct Workspace {
  quillmark::fixtures::TempDir dir;
  Database db;

  Workspace() {
    auto opened = open_database(dir / "quillmark.sqlite3");
    if (!opened) check(std::unexpected(opened.error()), "open");
    db = std::move(*opened);
    auto tx = Transaction::begin(db);
    if (!tx) check(std::unexpected(tx.error()), "begin");
    for (int i = 0; i < kTrades; ++i) check(insert_trade(db, imported_trade(i)), "insert");
    check(save_setting(db, "tradingDayStart", "18:00"), "setting");
    auto rules = json::parse(R"({"default":{"mode":"dollar","amount":5},
                                 "accounts":{"acct-eval-50k":{"mode":"r","amount":10,"r":0.1}}})");
    check(save_setting(db, "breakeven", *rules), "setting");
    check(tx->commit(), "commit");
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// Heap bytes the list holds per trade beyond the records themselves (texts, lists, fills),
// measured once outside the timed loop.
double heap_bytes_per_trade(Database& db) {
  std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
  auto trades = load_trades(db);
  std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
  if (!trades || trades->empty()) return 0;
  double total = static_cast<double>(after - before);
  return total / static_cast<double>(trades->size()) - static_cast<double>(sizeof(Trade));
}

void BM_LoadTrades(benchmark::State& state) {
  Database& db = workspace().db;
  state.counters["record_bytes"] = static_cast<double>(sizeof(Trade));
  state.counters["heap_bytes_per_trade"] = heap_bytes_per_trade(db);
  for (auto _ : state) {
    auto trades = load_trades(db);
    if (!trades || trades->size() != kTrades) state.SkipWithError("load_trades failed");
    benchmark::DoNotOptimize(trades);
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

void BM_BareSelect(benchmark::State& state) {
  Database& db = workspace().db;
  std::string sql = "SELECT row_index";
  for (const auto& c : kTradeColumns) {
    sql += ',';
    sql += c.column;
  }
  sql += " FROM trades ORDER BY row_index";
  for (auto _ : state) {
    auto stmt = db.prepare(sql);
    std::size_t rows = 0, bytes = 0;
    for (;;) {
      auto more = stmt->step();
      if (!more || !*more) break;
      ++rows;
      for (int i = 0; i <= static_cast<int>(kTradeColumns.size()); ++i) {
        switch (stmt->column_type(i)) {
          case ColumnType::Text: bytes += stmt->column_text(i).size(); break;
          case ColumnType::Real: bytes += static_cast<std::size_t>(stmt->column_double(i) != 0); break;
          case ColumnType::Integer: bytes += static_cast<std::size_t>(stmt->column_int64(i)); break;
          default: break;
        }
      }
    }
    if (rows != kTrades) state.SkipWithError("bare select read the wrong number of rows");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kTrades);
}

}  // namespace

BENCHMARK(BM_LoadTrades)->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
