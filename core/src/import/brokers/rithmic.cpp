// Rithmic R | Trader Pro order history: orders with their status and fills. Filled orders
// become fills; stop and limit orders of any status are the brackets that give each
// position its stop and target. The update-time heading names the zone of the file.
#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/brokers/order_fill.h"
#include "core/import/order_history.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

// Detection needs all of these. The price type, limit, trigger, commission and create time columns
// are not among them, and parse looks them up separately.
constexpr std::string_view kRequired[] = {"Account",        "Status",       "Buy/Sell",  "Qty To Fill",
                                          "Symbol",         "Avg Fill Price", "Order Number", "Qty Filled"};
constexpr std::string_view kNotes[] = {
    "Rithmic order history recognised. Filled orders are matched into trades first in, first out; cancelled orders are left out, and each trade's stop and target come from its bracket orders. Add the Stop/Trigger Price column to the export for the stop of every trade; without it only a stop that was hit is known.",
};

// "Update Time (CDT)": the zone in the heading's last parentheses.
FileZone heading_zone(std::optional<std::size_t> column, const std::vector<std::string>& headers) {
  if (!column) return ZoneDefault{"America/New_York"};
  std::string_view heading = headers[*column];
  // "Update Time (CDT)" is cut to "CDT)" here and to "CDT" by the loop below, which gives Chicago.
  // A heading without parentheses is compared whole, matches no zone and ends at the New York
  // default.
  if (auto open = heading.rfind('('); open != std::string_view::npos) heading = heading.substr(open + 1);
  while (!heading.empty() && heading.back() == ')') heading.remove_suffix(1);
  std::string zone = text::ascii_upper(text::trim(heading));
  // Summer and winter abbreviations lead to the same named zone, which follows daylight saving by
  // date. A zone the heading names is returned as fixed, while the fallback is returned as a
  // default.
  if (zone == "ET" || zone == "EDT" || zone == "EST") return ZoneFixed{"America/New_York"};
  if (zone == "CT" || zone == "CDT" || zone == "CST") return ZoneFixed{"America/Chicago"};
  if (zone == "UTC" || zone == "GMT") return ZoneFixed{"UTC"};
  return ZoneDefault{"America/New_York"};
}

class RithmicFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "rithmic"; }
  std::string_view name() const override { return "Rithmic R | Trader Pro"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    // Matched by its beginning because the rest of the heading varies with the zone in
    // parentheses.
    if (!header_starts_with(table.headers, "update time")) return 0.0f;
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
    // The Commission Fill Rate column lifts a full match from 0.9 to 1.0.
    return has_header(table.headers, "Commission Fill Rate") ? 1.0f : 0.9f;
  }

  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override {
    const auto& h = table.headers;
    const Column status_col(h, {"Status"}), side_col(h, {"Buy/Sell"}), symbol(h, {"Symbol"}),
        avg_price(h, {"Avg Fill Price"}), order_number(h, {"Order Number"}), qty_filled(h, {"Qty Filled"}),
        commission(h, {"Commission"}), price_type(h, {"Price Type"}), limit_price(h, {"Limit Price"}),
        trigger_price(h, {"Stop/Trigger Price"}), account(h, {"Account"});
    const Column create_time = column_starting_with(h, "create time");
    const Column update_time = column_starting_with(h, "update time");

    BrokerParse out;
    out.zone = heading_zone(update_time.index(), h);
    std::vector<std::size_t> date_cols;
    if (auto i = update_time.index()) date_cols.push_back(*i);
    if (auto i = create_time.index()) date_cols.push_back(*i);
    // One answer covers both time columns. The bracket orders and the fills must read their dates
    // the same way, since they are matched against each other after the loop.
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    OrderFills read;
    std::vector<BracketOrder> brackets;
    for (const auto& row : table.rows) {
      std::string side = text::ascii_upper(side_col.in(row));
      std::string_view status = status_col.in(row);
      const bool filled = text::ascii_iequals(status, "filled");

      // A stop that was hit without its trigger price in the file stops at its fill price.
      std::string_view stop_price = trigger_price.in(row);
      // Limited to filled orders: a cancelled stop without a trigger price keeps an empty stop
      // price.
      if (stop_price.empty() && filled) stop_price = avg_price.in(row);
      // Read before the status is checked, so a cancelled stop or limit order can still supply a
      // bracket. A filled one can give both a bracket here and a fill below.
      if (auto bracket = read_bracket_order(symbol.in(row), side == "B" || side == "BUY", price_type.in(row),
                                            limit_price.in(row), stop_price, create_time.in(row), day_first)) {
        brackets.push_back(std::move(*bracket));
      }
      std::optional<bool> buy;
      // Stays without a value for any other side, which add_order_fill reports as "No buy or sell"
      // instead of taking it for a sell.
      if (side == "B" || side == "BUY" || side == "S" || side == "SELL") buy = side == "B" || side == "BUY";
      // The row is handed over whatever its status; add_order_fill decides whether it becomes a
      // fill or a warning and appends to read.
      add_order_fill({.label = "Row " + std::to_string(row.number),
                      .status = status,
                      .buy = buy,
                      .quantity = qty_filled.in(row),
                      .price = avg_price.in(row),
                      .time = update_time.in(row),
                      .symbol = symbol.in(row),
                      .has_symbol = !symbol.in(row).empty(),
                      .placed = create_time.in(row),
                      .id = order_number.in(row),
                      .commission = commission.in(row),
                      .file_account = account.in(row),
                      .day_first = day_first},
                     read);
    }
    // Needs every row read first, because the brackets of a position may stand anywhere in the
    // file. It takes the fills together with their placing times, which share one index, so
    // neither list may be reordered or filtered before this call.
    match_order_history(read.fills, read.placed, brackets);
    keep_several_file_accounts(read.fills);
    // The fills are moved out last, after both calls above have worked on them.
    out.records = std::move(read.fills);
    out.warnings = std::move(read.warnings);
    return out;
  }
};

}  // namespace

// The object is built on the first call and stays at one address for the rest of the run, which
// the registry relies on when it stores a pointer to it.
const BrokerFormat& rithmic_format() {
  static const RithmicFormat format;
  return format;
}

}  // namespace quillmark::core::import
