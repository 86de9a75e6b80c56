// Tradovate order history: every order with its status, fills and bracket prices. Filled
// orders become fills; stop and limit orders of any status are the brackets that give
// each position its stop and target.
#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/import/order_history.h"
#include "core/text.h"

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

  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override {
    const auto& h = table.headers;
    const Column order_id(h, {"Order ID", "orderId"}), side_col(h, {"B/S"}), contract(h, {"Contract"}),
        status_col(h, {"Status"}), avg_price(h, {"Avg Fill Price", "avgPrice"}),
        filled_qty(h, {"Filled Qty", "filledQty"}), fill_time(h, {"Fill Time"}), timestamp(h, {"Timestamp"}),
        type(h, {"Type"}), limit_price(h, {"Limit Price"}), stop_price(h, {"Stop Price"});

    BrokerParse out;
    std::vector<std::size_t> date_cols;
    if (auto i = fill_time.index()) date_cols.push_back(*i);
    if (auto i = timestamp.index()) date_cols.push_back(*i);
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    std::vector<Fill> fills;
    std::vector<std::string> placed;
    std::vector<BracketOrder> brackets;
    for (const auto& row : table.rows) {
      std::string label = "Row " + std::to_string(row.number);
      auto warn = [&](std::string message) { out.warnings.push_back({label, std::move(message)}); };
      std::string side = text::ascii_upper(side_col.in(row));
      if (side != "B" && side != "BUY" && side != "S" && side != "SELL") {
        warn("No buy or sell");
        continue;
      }
      const bool buy = side == "B" || side == "BUY";
      if (auto bracket = read_bracket_order(contract.in(row), buy, type.in(row), limit_price.in(row),
                                            stop_price.in(row), timestamp.in(row), day_first)) {
        brackets.push_back(std::move(*bracket));
      }
      std::string_view status = status_col.in(row);
      if (!text::ascii_iequals(status, "filled")) {
        warn("Order not filled (" + std::string(status.empty() ? "no status" : status) + ")");
        continue;
      }
      auto qty = parse_number(filled_qty.in(row));
      auto price = parse_number(avg_price.in(row));
      if (!qty || !(*qty > 0) || !price) {
        warn("Filled quantity or price could not be read");
        continue;
      }
      auto time = parse_import_datetime(fill_time.in(row), day_first);
      if (!time.has_time || contract.in(row).empty()) {
        warn("No symbol or readable time");
        continue;
      }
      auto placed_time = parse_import_datetime(timestamp.in(row), day_first);
      placed.push_back(placed_time.has_time ? std::move(placed_time.text) : std::string());

      Fill f;
      f.id = order_id.in(row);
      f.time = std::move(time.text);
      f.symbol = contract.in(row);
      f.buy = buy;
      f.qty = *qty;
      f.fill_qty = *qty;
      f.price = *price;
      f.label = label;
      f.key = f.id.empty() ? fill_signature(f) : f.id;
      fills.push_back(std::move(f));
    }
    match_order_history(fills, placed, brackets);
    out.records = std::move(fills);
    return out;
  }
};

}  // namespace

const BrokerFormat& tradovate_orders_format() {
  static const TradovateOrdersFormat format;
  return format;
}

}  // namespace quillmark::core::import
