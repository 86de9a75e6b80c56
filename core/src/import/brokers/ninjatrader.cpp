// NinjaTrader executions: one row per fill, entries and exits marked.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Instrument", "Action", "Quantity", "Price", "Time", "E/X"};
constexpr std::string_view kOptional[] = {"ID", "Position", "Order ID", "Commission", "Rate", "Account", "Connection"};
constexpr std::string_view kNotes[] = {
    "NinjaTrader executions recognised. Fills are matched into trades first in, first out; P&L is worked out from prices with each contract's point value.",
};

class NinjaTraderFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "ninjatrader"; }
  std::string_view name() const override { return "NinjaTrader"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    return required_then_optional_score(table.headers, kRequired, kOptional);
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& ninjatrader_format() {
  static const NinjaTraderFormat format;
  return format;
}

}  // namespace quillmark::core::import
