// TradingView order history: orders with their status, fill price and brackets. Filled
// orders become fills; stop and limit orders of any status are the brackets that give each
// position its stop and target.
#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/brokers/order_fill.h"
#include "core/import/order_history.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Symbol", "Side", "Qty", "Fill Price", "Status", "Placing Time", "Closing Time"};
// Newer exports name the quantity column in full.
constexpr std::string_view kRequiredNewer[] = {"Symbol",       "Side",        "Quantity", "Fill Price",
                                               "Status",       "Placing Time", "Closing Time"};
// Leverage and Margin help to recognise the file and are not read by parse. The others are read
// when present.
constexpr std::string_view kOptional[] = {"Type",     "Limit Price", "Stop Price", "Commission",
                                          "Order ID", "Leverage",    "Margin"};
constexpr std::string_view kNotes[] = {
    "TradingView order history recognised. Filled orders are matched into trades first in, first out; cancelled and rejected orders are left out, and each trade's stop and target come from its bracket orders.",
};

// "CME_MINI:ES1!" names the instrument after the exchange: the part after the last colon.
std::string_view instrument(std::string_view cell) {
  // "CME_MINI:ES1!" gives "ES1!". A cell without a colon is kept whole, apart from the blanks
  // trimmed off its ends.
  if (auto colon = cell.rfind(':'); colon != std::string_view::npos) cell = cell.substr(colon + 1);
  return text::trim(cell);
}

class TradingViewFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "tradingview"; }
  std::string_view name() const override { return "TradingView"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    // The two lists differ only in the name of the quantity column. Choosing by that heading keeps
    // an export from losing score for the name it does not use.
    if (has_header(table.headers, "Qty")) return required_then_optional_score(table.headers, kRequired, kOptional);
    return required_then_optional_score(table.headers, kRequiredNewer, kOptional);
  }

  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override {
    const auto& h = table.headers;
    // The quantity is looked up under both names, so parse does not need to know which kind of
    // export it was given.
    const Column symbol_col(h, {"Symbol"}), side_col(h, {"Side"}), qty_col(h, {"Qty", "Quantity"}), fill_price(h, {"Fill Price"}),
        status_col(h, {"Status"}), closing_time(h, {"Closing Time"}), commission(h, {"Commission"}),
        order_id(h, {"Order ID"}), type(h, {"Type"}), limit_price(h, {"Limit Price"}), stop_price(h, {"Stop Price"}),
        placing_time(h, {"Placing Time"});

    BrokerParse out;
    // No heading or cell is searched for a zone here, so UTC is set as a default and not as a
    // fixed zone.
    out.zone = ZoneDefault{"UTC"};
    std::vector<std::size_t> date_cols;
    if (auto i = closing_time.index()) date_cols.push_back(*i);
    if (auto i = placing_time.index()) date_cols.push_back(*i);
    // Decided from the closing and placing columns together and before the loop, because brackets
    // are dated by placing time and fills by closing time, and the two are compared later.
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    OrderFills read;
    std::vector<BracketOrder> brackets;
    for (const auto& row : table.rows) {
      const std::string_view symbol = instrument(symbol_col.in(row));
      const std::string side = text::ascii_lower(side_col.in(row));
      // Any status is accepted at this point: the stop or target that was cancelled when the other
      // one filled still tells what the position was protected by. The stop price is taken as it
      // stands, with no fallback to the fill price.
      if (auto bracket = read_bracket_order(symbol, side == "buy", type.in(row), limit_price.in(row),
                                            stop_price.in(row), placing_time.in(row), day_first)) {
        brackets.push_back(std::move(*bracket));
      }
      std::optional<bool> buy;
      // Other sides leave this empty, so the row ends in a warning and is never counted as a sell
      // by default.
      if (side == "buy" || side == "sell") buy = side == "buy";
      // The closing time is when a filled order was done, so it becomes the fill's time; the
      // placing time is kept beside it for matching. The account is left empty, as no account
      // column is read.
      add_order_fill({.label = "Row " + std::to_string(row.number),
                      .status = status_col.in(row),
                      .buy = buy,
                      .quantity = qty_col.in(row),
                      .price = fill_price.in(row),
                      .time = closing_time.in(row),
                      .symbol = symbol,
                      .has_symbol = !symbol_col.in(row).empty(),
                      .placed = placing_time.in(row),
                      .id = order_id.in(row),
                      .commission = commission.in(row),
                      .file_account = {},
                      .day_first = day_first,
                      .unreadable_quantity = "Quantity or fill price could not be read"},
                     read);
    }
    // Runs once all rows are in, since a bracket may be listed before or after the order it
    // belongs to. The fills and placing times go in as parallel lists, index for index.
    match_order_history(read.fills, read.placed, brackets);
    out.records = std::move(read.fills);
    out.warnings = std::move(read.warnings);
    return out;
  }
};

}  // namespace

// The registry keeps the address of this object, so it is a static that lives on after the call.
const BrokerFormat& tradingview_format() {
  static const TradingViewFormat format;
  return format;
}

}  // namespace quillmark::core::import
