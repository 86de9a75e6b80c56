// What every bench shares: the smoke run `make test` does (QUILLMARK_BENCH_SMOKE set:
// tiny sizes, one iteration, no figures worth reading), and the bare SELECT of the trade
// table that several benches take as their floor.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "core/db.h"
#include "core/model.h"

namespace quillmark::bench {

// True in the smoke run.
inline bool smoke_run() {
  static const bool smoke = [] {
    const char* v = std::getenv("QUILLMARK_BENCH_SMOKE");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
  }();
  return smoke;
}

// `full` in a real run, `tiny` in the smoke run.
template <class T>
T size(T full, T tiny) {
  return smoke_run() ? tiny : full;
}

// A benchmark's minimum time; in the smoke run short enough that one iteration does.
inline double min_time(double seconds) { return smoke_run() ? 1e-9 : seconds; }
// A benchmark's fixed number of iterations; one in the smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount n) { return smoke_run() ? 1 : n; }

// The floor of any reader of the trade table: every stored column of every trade, in row
// order, each cell touched once. Returns the rows read.
inline std::size_t bare_select_trades(core::Database& db) {
  std::string sql = "SELECT row_index";
  for (const auto& c : core::kTradeColumns) {
    sql += ',';
    sql += c.column;
  }
  sql += " FROM trades ORDER BY row_index";
  auto stmt = db.prepare(sql);
  if (!stmt) return 0;
  std::size_t rows = 0, bytes = 0;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    ++rows;
    for (int i = 0; i <= static_cast<int>(core::kTradeColumns.size()); ++i) {
      switch (stmt->column_type(i)) {
        case core::ColumnType::Text: bytes += stmt->column_text(i).size(); break;
        case core::ColumnType::Real: bytes += static_cast<std::size_t>(stmt->column_double(i) != 0); break;
        case core::ColumnType::Integer: bytes += static_cast<std::size_t>(stmt->column_int64(i)); break;
        default: break;
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  return rows;
}

}  // namespace quillmark::bench
