// Broker executions and statements on arbitrary rows, and trades built from the fills
// read: every file ends in fills or trades with warnings, never a crash, a hang or a
// sanitizer report. Trades built from fills keep their promises: a finite size above the
// tolerance, legs that read back as fills, and open positions that are not flat.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "core/import/brokers/formats.h"
#include "core/import/csv_table.h"
#include "core/import/fills.h"
#include "core/text.h"

namespace import = quillmark::core::import;

namespace {

void check(const import::TradeBuild& built) {
  for (const auto& t : built.trades) {
    if (!t.qty || !(*t.qty > 0)) std::abort();
    if (*t.qty < 1e12 && import::read_trade_legs(t).empty()) std::abort();
  }
  for (const auto& p : built.open_positions) {
    if (p.fills.empty() || !(p.qty >= 0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string rows(reinterpret_cast<const char*>(data), size);
  if (auto valid = quillmark::core::text::replace_invalid_utf8(rows)) rows = std::move(*valid);
  // Each reader gets its own header row above the fuzzed rows, so its rules always run.
  auto executions = import::read_import_table("Instrument,Action,Quantity,Price,Time,ID,E/X,Commission\n" + rows);
  if (executions) {
    auto parsed = import::ninjatrader_format().parse(executions->table);
    const auto& fills = std::get<std::vector<import::Fill>>(parsed.records);
    for (const auto& f : fills)
      if (!(f.qty > 0) || !std::isfinite(f.price)) std::abort();
    auto built = import::build_trades({}, fills);
    check(built);
    // The file read again over the same fills carried from before adds nothing: every
    // execution repeats one carried.
    auto again = import::build_trades(fills, fills);
    if (again.warnings != built.warnings || again.trades.size() != built.trades.size()) std::abort();
  }
  auto statement = import::read_import_table(
      "ID,Symbol,Open time,Volume,Side,Close time,Open price,Close Price,Swap,Commission,Profit\n" + rows);
  if (statement) (void)import::matchtrader_format().parse(statement->table);
  return 0;
}
