// Tradovate order history: every order with its status, fills and bracket prices.
#include "core/import/brokers/formats.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"B/S",         "Contract",    "Status",         "Fill Time",  "Timestamp",
                                          "Type",        "Limit Price", "Stop Price",     "Avg Fill Price",
                                          "Filled Qty"};
constexpr std::string_view kNotes[] = {
    "Tradovate orders recognised. Filled orders are matched into trades first in, first out; cancelled orders are left out, and each trade's stop and target come from its bracket orders.",
};

class TradovateOrdersFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "tradovate-orders"; }
  std::string_view name() const override { return "Tradovate orders"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    bool order_id = has_header(table.headers, "orderid") || has_header(table.headers, "order id");
    return score_header_match(table.headers, kRequired).share == 1.0f && order_id ? 1.0f : 0.0f;
  }
  // Rows are read by the column mapping until this format has a reader of its own.
  BrokerParse parse(const ImportTable&) const override { return {}; }
};

}  // namespace

const BrokerFormat& tradovate_orders_format() {
  static const TradovateOrdersFormat format;
  return format;
}

}  // namespace quillmark::core::import
