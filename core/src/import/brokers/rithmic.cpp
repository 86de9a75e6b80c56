// Rithmic R | Trader Pro order history: orders with their status and fills. Filled orders
// become fills; stop and limit orders of any status are the brackets that give each
// position its stop and target. The update-time heading names the zone of the file.
#include <cmath>

#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/import/order_history.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Account",        "Status",       "Buy/Sell",  "Qty To Fill",
                                          "Symbol",         "Avg Fill Price", "Order Number", "Qty Filled"};
constexpr std::string_view kNotes[] = {
    "Rithmic order history recognised. Filled orders are matched into trades first in, first out; cancelled orders are left out, and each trade's stop and target come from its bracket orders. Add the Stop/Trigger Price column to the export for the stop of every trade; without it only a stop that was hit is known.",
};

// "Update Time (CDT)": the zone in the heading's last parentheses.
FileZone heading_zone(std::optional<std::size_t> column, const std::vector<std::string>& headers) {
  if (!column) return ZoneDefault{"America/New_York"};
  std::string_view heading = headers[*column];
  if (auto open = heading.rfind('('); open != std::string_view::npos) heading = heading.substr(open + 1);
  while (!heading.empty() && heading.back() == ')') heading.remove_suffix(1);
  std::string zone = text::ascii_upper(text::trim(heading));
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
    if (!header_starts_with(table.headers, "update time")) return 0.0f;
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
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
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    std::vector<Fill> fills;
    std::vector<std::string> placed;
    std::vector<BracketOrder> brackets;
    for (const auto& row : table.rows) {
      std::string label = "Row " + std::to_string(row.number);
      auto warn = [&](std::string message) { out.warnings.push_back({label, std::move(message)}); };
      std::string side = text::ascii_upper(side_col.in(row));
      std::string_view status = status_col.in(row);
      const bool filled = text::ascii_iequals(status, "filled");

      // A stop that was hit without its trigger price in the file stops at its fill price.
      std::string_view stop_price = trigger_price.in(row);
      if (stop_price.empty() && filled) stop_price = avg_price.in(row);
      if (auto bracket = read_bracket_order(symbol.in(row), side == "B" || side == "BUY", price_type.in(row),
                                            limit_price.in(row), stop_price, create_time.in(row), day_first)) {
        brackets.push_back(std::move(*bracket));
      }
      if (!filled) {
        warn("Order not filled (" + std::string(status.empty() ? "no status" : status) + ")");
        continue;
      }
      if (side != "B" && side != "BUY" && side != "S" && side != "SELL") {
        warn("No buy or sell");
        continue;
      }
      auto qty = parse_number(qty_filled.in(row));
      auto price = parse_number(avg_price.in(row));
      if (!qty || !(*qty > 0) || !price) {
        warn("Filled quantity or price could not be read");
        continue;
      }
      auto time = parse_import_datetime(update_time.in(row), day_first);
      if (!time.has_time || symbol.in(row).empty()) {
        warn("No symbol or readable time");
        continue;
      }
      auto placed_time = parse_import_datetime(create_time.in(row), day_first);
      placed.push_back(placed_time.has_time ? std::move(placed_time.text) : std::string());

      Fill f;
      f.id = order_number.in(row);
      f.time = std::move(time.text);
      f.symbol = symbol.in(row);
      f.buy = side == "B" || side == "BUY";
      f.qty = *qty;
      f.fill_qty = *qty;
      f.price = *price;
      if (auto c = parse_number(commission.in(row))) f.commission = std::abs(*c);
      f.label = label;
      f.file_account = account.in(row);
      f.key = f.id.empty() ? fill_signature(f) : f.id;
      fills.push_back(std::move(f));
    }
    match_order_history(fills, placed, brackets);
    keep_several_file_accounts(fills);
    out.records = std::move(fills);
    return out;
  }
};

}  // namespace

const BrokerFormat& rithmic_format() {
  static const RithmicFormat format;
  return format;
}

}  // namespace quillmark::core::import
