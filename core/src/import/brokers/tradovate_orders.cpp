// Tradovate order history: every order with its status, fills and bracket prices. Filled
// orders become fills; stop and limit orders of any status are the brackets that give
// each position its stop and target.
#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/brokers/order_fill.h"
#include "core/import/order_history.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

// One pass over the rows feeds two lists: a row with a known side may yield a bracket order and is
// also handed to add_order_fill, which collects into one OrderFills. Once the pass is done,
// match_order_history gets the fills, their placed data and the brackets together, and the fills
// then become the records. Detection is all or nothing: the ten headers here must be present along
// with an order id.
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
    // The order id is tested apart from kRequired because either spelling will do. The share must
    // be exactly 1, so a table with nine of the ten headers scores 0.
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
    // Day and month order is settled once for the table, from both date columns, so every row is
    // read the same way.
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    OrderFills read;
    std::vector<BracketOrder> brackets;
    for (const auto& row : table.rows) {
      std::string label = "Row " + std::to_string(row.number);
      std::string side = text::ascii_upper(side_col.in(row));
      // A row without a side is no order at all, bracket or fill.
      if (side != "B" && side != "BUY" && side != "S" && side != "SELL") {
        read.warnings.push_back({std::move(label), "No buy or sell"});
        continue;
      }
      const bool buy = side == "B" || side == "BUY";
      // Status is not passed in, so a cancelled stop can still serve as a bracket. The time given
      // is the placing time, since an order that never filled has no fill time.
      if (auto bracket = read_bracket_order(contract.in(row), buy, type.in(row), limit_price.in(row),
                                            stop_price.in(row), timestamp.in(row), day_first)) {
        brackets.push_back(std::move(*bracket));
      }
      add_order_fill({.label = std::move(label),
                      .status = status_col.in(row),
                      .buy = buy,
                      .quantity = filled_qty.in(row),
                      .price = avg_price.in(row),
                      .time = fill_time.in(row),
                      .symbol = contract.in(row),
                      .has_symbol = !contract.in(row).empty(),
                      .placed = timestamp.in(row),
                      .id = order_id.in(row),
                      .commission = std::nullopt,
                      .file_account = {},
                      .day_first = day_first},
                     read);
    }
    // Needs the whole table read, as a bracket may stand below the fill it belongs to, and must
    // run before the fills are moved into the records.
    match_order_history(read.fills, read.placed, brackets);
    out.records = std::move(read.fills);
    out.warnings = std::move(read.warnings);
    return out;
  }
};

}  // namespace

const BrokerFormat& tradovate_orders_format() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const TradovateOrdersFormat format;
  return format;
}

}  // namespace quillmark::core::import
