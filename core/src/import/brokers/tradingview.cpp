// TradingView order history: orders with their status, fill price and brackets.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Symbol", "Side", "Qty", "Fill Price", "Status", "Placing Time", "Closing Time"};
constexpr std::string_view kOptional[] = {"Type",     "Limit Price", "Stop Price", "Commission",
                                          "Order ID", "Leverage",    "Margin"};
constexpr std::string_view kNotes[] = {
    "TradingView order history recognised. Filled orders are matched into trades first in, first out; cancelled and rejected orders are left out, and each trade's stop and target come from its bracket orders.",
};

class TradingViewFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "tradingview"; }
  std::string_view name() const override { return "TradingView"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    return required_then_optional_score(table.headers, kRequired, kOptional);
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& tradingview_format() {
  static const TradingViewFormat format;
  return format;
}

}  // namespace quillmark::core::import
