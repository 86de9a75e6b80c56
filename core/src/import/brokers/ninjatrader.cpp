// NinjaTrader executions: one row per fill, entries and exits marked.
#include <cmath>

#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/mapping.h"
#include "core/import/numbers.h"
#include "core/large_text.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Instrument", "Action", "Quantity", "Price", "Time", "E/X"};
// These headings count towards recognising the file. Position, Order ID, Rate and Connection serve
// detection alone: parse reads no value from them.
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
  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override;
};

// A heading the table lacks gives nothing rather than an error. The cell helper turns that into an
// empty view, so parse treats a missing column just like a column of blank cells.
std::optional<std::size_t> column(const ImportTable& table, std::string_view name) {
  const std::string_view names[] = {name};
  return find_header(table.headers, names);
}

std::string_view cell(const ImportRow& row, std::optional<std::size_t> col) {
  return col ? text::trim(row.cell(*col)) : std::string_view();
}

std::string row_label(const ImportRow& row) { return "Row " + std::to_string(row.number); }

// Each row passes the same checks in turn (action, numbers, symbol and time) and is left out with
// one warning at the first that fails. Rows that pass become fills in the order of the table.
BrokerParse NinjaTraderFormat::parse(const ImportTable& table, std::optional<DateOrder> date_order) const {
  auto instrument_col = column(table, "Instrument");
  auto action_col = column(table, "Action");
  auto quantity_col = column(table, "Quantity");
  auto price_col = column(table, "Price");
  auto time_col = column(table, "Time");
  auto id_col = column(table, "ID");
  auto entry_exit_col = column(table, "E/X");
  auto commission_col = column(table, "Commission");
  auto account_col = column(table, "Account");
  if (!account_col) account_col = column(table, "Account display name");

  BrokerParse out;
  out.zone = ZoneDefault{"local"};
  std::vector<std::size_t> date_cols;
  if (time_col) date_cols.push_back(*time_col);
  // Settled once from the whole time column before any row is read, so that every time in the file
  // is read with the same day and month order.
  const bool day_first = broker_day_first(table, date_cols, date_order, out);
  std::vector<Fill> fills;
  // Half a million executions make a list of hundreds of megabytes: its room is taken once
  // and each fill is written in its place.
  reserve_large(fills, table.rows.size());
  for (const auto& row : table.rows) {
    std::string_view action = cell(row, action_col);
    // Covering a short is a buy and opening one is a sell, so four actions come down to one flag.
    // Any other text, an empty cell included, drops the row.
    bool buy = text::ascii_iequals(action, "buy") || text::ascii_iequals(action, "buy to cover");
    if (!buy && !text::ascii_iequals(action, "sell") && !text::ascii_iequals(action, "sell short")) {
      out.warnings.push_back({row_label(row), "No buy or sell"});
      continue;
    }
    ImportDateTime time = parse_import_datetime(cell(row, time_col), day_first);
    auto qty = parse_number(cell(row, quantity_col));
    auto price = parse_number(cell(row, price_col));
    // Written as a negated comparison so that a quantity that is not a number fails as well as
    // zero and negatives. The side comes from the action, never from the quantity's sign.
    if (!qty || !(*qty > 0) || !price) {
      out.warnings.push_back({row_label(row), "Quantity or price could not be read"});
      continue;
    }
    std::string_view instrument = cell(row, instrument_col);
    if (!time.has_time || instrument.empty()) {
      out.warnings.push_back({row_label(row), "No symbol or readable time"});
      continue;
    }
    // The fill enters the list here, before its fields are set, so every check that can skip the
    // row has to stand above this line. The reference holds until the list next grows.
    Fill& f = fills.emplace_back();
    f.id = cell(row, id_col);
    f.time = std::move(time.text);
    f.symbol = instrument;
    f.buy = buy;
    f.qty = *qty;
    f.price = *price;
    // The sign is dropped, so -2.50 and 2.50 both give a commission of 2.50. A cell that does not
    // read leaves the field at its default and keeps the row.
    if (auto commission = parse_number(cell(row, commission_col))) f.commission = std::fabs(*commission);
    std::string_view direction = cell(row, entry_exit_col);
    if (text::ascii_iequals(direction, "entry")) f.direction = "in";
    else if (text::ascii_iequals(direction, "exit")) f.direction = "out";
    f.label = row_label(row);
    f.file_account = cell(row, account_col);
    f.fill_qty = f.qty;
    // The signature stands in for a missing execution ID. It is taken from the fill itself, so it
    // comes after the other fields are set.
    if (f.id.empty()) f.key = fill_signature(f);
    else f.key = f.id;
  }
  // Works on the complete list, so it runs after the last row and before the list is moved into
  // the result.
  keep_several_file_accounts(fills);
  out.records = std::move(fills);
  return out;
}

}  // namespace

const BrokerFormat& ninjatrader_format() {
  static const NinjaTraderFormat format;
  return format;
}

}  // namespace quillmark::core::import
