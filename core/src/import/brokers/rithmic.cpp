// Rithmic R | Trader Pro order history: orders with their status and fills.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Account",        "Status",       "Buy/Sell",  "Qty To Fill",
                                          "Symbol",         "Avg Fill Price", "Order Number", "Qty Filled"};
constexpr std::string_view kNotes[] = {
    "Rithmic order history recognised. Filled orders are matched into trades first in, first out; cancelled orders are left out, and each trade's stop and target come from its bracket orders. Add the Stop/Trigger Price column to the export for the stop of every trade; without it only a stop that was hit is known.",
};

class RithmicFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "rithmic"; }
  std::string_view name() const override { return "Rithmic R | Trader Pro"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (!header_starts_with(table.headers, "update time")) return 0.0f;
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
    return has_header(table.headers, "Commission Fill Rate") ? 1.0f : 0.9f;
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& rithmic_format() {
  static const RithmicFormat format;
  return format;
}

}  // namespace quillmark::core::import
