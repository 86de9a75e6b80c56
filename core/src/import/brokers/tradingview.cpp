// TradingView order history: orders with their status, fill price and brackets. Filled
// orders become fills; stop and limit orders of any status are the brackets that give each
// position its stop and target.
#include <cmath>

#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/import/order_history.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Symbol", "Side", "Qty", "Fill Price", "Status", "Placing Time", "Closing Time"};
// Newer exports name the quantity column in full.
constexpr std::string_view kRequiredNewer[] = {"Symbol",       "Side",        "Quantity", "Fill Price",
                                               "Status",       "Placing Time", "Closing Time"};
constexpr std::string_view kOptional[] = {"Type",     "Limit Price", "Stop Price", "Commission",
                                          "Order ID", "Leverage",    "Margin"};
constexpr std::string_view kNotes[] = {
    "TradingView order history recognised. Filled orders are matched into trades first in, first out; cancelled and rejected orders are left out, and each trade's stop and target come from its bracket orders.",
};

// "CME_MINI:ES1!" names the instrument after the exchange: the part after the last colon.
std::string_view instrument(std::string_view cell) {
  if (auto colon = cell.rfind(':'); colon != std::string_view::npos) cell = cell.substr(colon + 1);
  return text::trim(cell);
}

class TradingViewFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "tradingview"; }
  std::string_view name() const override { return "TradingView"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (has_header(table.headers, "Qty")) return required_then_optional_score(table.headers, kRequired, kOptional);
    return required_then_optional_score(table.headers, kRequiredNewer, kOptional);
  }

  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override {
    const auto& h = table.headers;
    const Column symbol_col(h, {"Symbol"}), side_col(h, {"Side"}), qty_col(h, {"Qty", "Quantity"}), fill_price(h, {"Fill Price"}),
        status_col(h, {"Status"}), closing_time(h, {"Closing Time"}), commission(h, {"Commission"}),
        order_id(h, {"Order ID"}), type(h, {"Type"}), limit_price(h, {"Limit Price"}), stop_price(h, {"Stop Price"}),
        placing_time(h, {"Placing Time"});

    BrokerParse out;
    out.zone = ZoneDefault{"UTC"};
    std::vector<std::size_t> date_cols;
    if (auto i = closing_time.index()) date_cols.push_back(*i);
    if (auto i = placing_time.index()) date_cols.push_back(*i);
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    std::vector<Fill> fills;
    std::vector<std::string> placed;
    std::vector<BracketOrder> brackets;
    for (const auto& row : table.rows) {
      std::string label = "Row " + std::to_string(row.number);
      auto warn = [&](std::string message) { out.warnings.push_back({label, std::move(message)}); };
      const std::string_view symbol = instrument(symbol_col.in(row));
      const std::string side = text::ascii_lower(side_col.in(row));
      if (auto bracket = read_bracket_order(symbol, side == "buy", type.in(row), limit_price.in(row),
                                            stop_price.in(row), placing_time.in(row), day_first)) {
        brackets.push_back(std::move(*bracket));
      }
      std::string_view status = status_col.in(row);
      if (!text::ascii_iequals(status, "filled")) {
        warn("Order not filled (" + std::string(status.empty() ? "no status" : status) + ")");
        continue;
      }
      if (side != "buy" && side != "sell") {
        warn("No buy or sell");
        continue;
      }
      auto qty = parse_number(qty_col.in(row));
      auto price = parse_number(fill_price.in(row));
      if (!qty || !(*qty > 0) || !price) {
        warn("Quantity or fill price could not be read");
        continue;
      }
      auto time = parse_import_datetime(closing_time.in(row), day_first);
      if (!time.has_time || symbol_col.in(row).empty()) {
        warn("No symbol or readable time");
        continue;
      }
      auto placed_time = parse_import_datetime(placing_time.in(row), day_first);
      placed.push_back(placed_time.has_time ? std::move(placed_time.text) : std::string());

      Fill f;
      f.id = order_id.in(row);
      f.time = std::move(time.text);
      f.symbol = symbol;
      f.buy = side == "buy";
      f.qty = *qty;
      f.fill_qty = *qty;
      f.price = *price;
      if (auto c = parse_number(commission.in(row))) f.commission = std::abs(*c);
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

const BrokerFormat& tradingview_format() {
  static const TradingViewFormat format;
  return format;
}

}  // namespace quillmark::core::import
