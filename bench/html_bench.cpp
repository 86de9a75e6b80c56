// Reading an HTML statement at the size limit: a 50 MB positions report whose cells are
// never closed (as some platforms save them), read with parse_html_statement, beside the
// floor that any reader of such a report pays: lower-casing the text once and finding
// every "<tr" in it. Each iteration times the floor and the reader back to back, so the
// `ratio` counter compares them under the same load.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "core/import/readers/html_statement.h"
#include "core/text.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::size_t kBytes = quillmark::bench::size<std::size_t>(50 * 1000 * 1000, 64 * 1000);

std::string unclosed_statement() {
  std::string s = "<html><body><table>\n<tr><td colspan=13><b>Positions</b>\n"
                  "<tr><td>Time<td>Position<td>Symbol<td>Type<td>Volume<td>Price<td>S / L<td>T / P<td>Time"
                  "<td>Price<td>Commission<td>Swap<td>Profit\n";
  s.reserve(kBytes + 256);
  for (unsigned i = 0; s.size() < kBytes; ++i) {
    unsigned minute = i % 60, hour = 9 + (i / 60) % 8, day = 1 + (i / 480) % 28;
    s += fmt::format(
        "<TR bgcolor=\"#F7F7F7\" align=right><TD>2024.03.{:02} {:02}:{:02}:00<TD>{}<TD>EURUSD<TD>{}<TD>1.00"
        "<TD>1.08{:03}<TD>1.08000<TD>1.09500<TD>2024.03.{:02} {:02}:{:02}:30<TD>1.08{:03}<TD>-7.00<TD>0.00"
        "<TD>{}.00\n",
        day, hour, minute, 100000 + i, i % 2 ? "sell" : "buy", i % 997, day, hour, minute, (i + 7) % 997,
        static_cast<int>(i % 200) - 100);
  }
  return s + "</table></body></html>\n";
}

std::size_t floor_pass(const std::string& report) {
  std::string lower = quillmark::core::text::ascii_lower(report);
  std::size_t rows = 0;
  for (const char* p = lower.data(); (p = static_cast<const char*>(
                                          memmem(p, lower.data() + lower.size() - p, "<tr", 3)));
       p += 3) {
    ++rows;
  }
  return rows;
}

void BM_UnclosedStatement(benchmark::State& state) {
  const std::string report = unclosed_statement();
  double floor_total = 0, read_total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(floor_pass(report));
    auto t1 = Clock::now();
    auto table = quillmark::core::import::parse_html_statement(report);
    auto t2 = Clock::now();
    if (!table || table->row_count() < quillmark::bench::size<std::size_t>(100'000, 100)) {
      std::fprintf(stderr, "html_bench: the statement was not read\n");
      std::exit(1);
    }
    benchmark::DoNotOptimize(table);
    floor_total += std::chrono::duration<double>(t1 - t0).count();
    double t = std::chrono::duration<double>(t2 - t1).count();
    read_total += t;
    state.SetIterationTime(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(report.size()) / 1e6;
  state.counters["floor_ms"] = floor_total / n * 1e3;
  state.counters["read_ms"] = read_total / n * 1e3;
  state.counters["ratio"] = read_total / floor_total;
}
BENCHMARK(BM_UnclosedStatement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(quillmark::bench::iterations(5));

}  // namespace
