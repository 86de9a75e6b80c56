// Interactive Brokers trades (Flex query or activity export): one row per execution.
#include <algorithm>
#include <cmath>

#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"Symbol", "Buy/Sell", "Quantity", "Price", "Date/Time"};
constexpr std::string_view kOptional[] = {"ClientAccountID", "TradeID",      "IBExecID", "ExecID",    "Conid",
                                          "AssetClass",      "IBCommission", "Code",     "Multiplier"};
constexpr std::string_view kNotes[] = {
    "Interactive Brokers trades recognised. Executions are matched into trades first in, first out.",
};
constexpr std::string_view kResavedNote =
    "This file was re-saved in Excel. Export it again from IBKR for reliable duplicate detection.";

// A long identifier that a spreadsheet program rewrote as a number in exponent form
// ("1.23457E+11"): its digits are lost, so it identifies nothing.
bool scientific(std::string_view cell) {
  std::string t = text::ascii_upper(text::trim(cell));
  auto e = t.find("E+");
  // Digits are needed on both sides of "E+", so "E+11" and "12E+" do not count. In "1.23457E+11"
  // the mark is found at 7, leaving "1.23457" and "11", which pass the character checks below.
  if (e == std::string::npos || e == 0 || e + 2 == t.size()) return false;
  std::string_view mantissa = std::string_view(t).substr(0, e), exponent = std::string_view(t).substr(e + 2);
  return mantissa.find_first_not_of("0123456789.") == std::string_view::npos &&
         exponent.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> read_execution_time(std::string_view cell) {
  // The first layout that fits wins. All four put the year first, so there is no day and month
  // order to ask about and parse ignores the trader's choice.
  for (std::string_view format : {"%Y%m%d;%H%M%S", "%Y%m%d %H%M%S", "%Y-%m-%d, %H:%M:%S", "%Y-%m-%d %H:%M:%S"}) {
    if (auto time = read_datetime_format(cell, format)) return time;
  }
  return std::nullopt;
}

class IbkrFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "ibkr"; }
  std::string_view name() const override { return "Interactive Brokers"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
    float optional = score_header_match(table.headers, kOptional).share;
    // Of the nine optional names at least three must be present: two give 0.22 and are refused,
    // three give 0.33 and a score of about 0.93. From four on the sum passes 1 and is capped.
    if (optional < 0.3f) return 0.0f;
    return std::min(0.6f + optional, 1.0f);
  }

  BrokerParse parse(const ImportTable& table, std::optional<DateOrder>) const override {
    const auto& h = table.headers;
    const Column symbol(h, {"Symbol"}), side_col(h, {"Buy/Sell"}), quantity(h, {"Quantity"}),
        price_col(h, {"Price", "TradePrice"}), date_time(h, {"Date/Time"}), trade_id(h, {"TradeID"}),
        exec_id(h, {"IBExecID", "ExecID"}), commission(h, {"IBCommission", "Commission"}),
        codes(h, {"Code", "Notes/Codes"});

    BrokerParse out;
    out.zone = ZoneDefault{"America/New_York"};
    std::vector<Column> id_columns;
    // More id columns are examined than parse uses for fills, since a damaged number in one of
    // them already shows that the file was re-saved.
    for (std::string_view name : {"TradeID", "ExecID", "IBExecID", "OrderID", "BrokerageOrderID", "ExtExecID"}) {
      if (Column c(h, {name}); c.present()) id_columns.push_back(c);
    }
    bool resaved = false;
    for (const auto& row : table.rows) {
      for (const auto& c : id_columns) resaved = resaved || scientific(c.in(row));
      // One damaged cell is enough, and the note concerns the file as a whole, so it is added
      // once.
      if (resaved) break;
    }
    if (resaved) out.notes.emplace_back(kResavedNote);

    std::vector<Fill> fills;
    for (const auto& row : table.rows) {
      std::string label = "Row " + std::to_string(row.number);
      auto warn = [&](std::string message) { out.warnings.push_back({label, std::move(message)}); };
      // The quantity is read before the side because its sign can stand in for a missing side.
      auto qty = parse_number(quantity.in(row));
      std::string side = text::ascii_upper(side_col.in(row));
      bool buy;
      if (side == "BUY" || side == "BOT") {
        buy = true;
      } else if (side == "SELL" || side == "SLD") {
        buy = false;
      } else if (qty && *qty != 0) {
        buy = *qty > 0;
      } else {
        warn("No buy or sell");
        continue;
      }
      auto price = parse_number(price_col.in(row));
      // A recognised side word lets a row come this far without a usable quantity, so it is
      // checked again. Each failed check ends the row, which therefore gets at most one warning.
      if (!qty || *qty == 0 || !price) {
        warn("Quantity or price could not be read");
        continue;
      }
      auto time = read_execution_time(date_time.in(row));
      if (!time) {
        warn("Time could not be read");
        continue;
      }
      if (symbol.in(row).empty()) {
        warn("No symbol");
        continue;
      }
      bool opening = false, closing = false;
      std::string_view code_cell = codes.in(row);
      // Splits the codes at semicolons, so "O;P" yields "O" and then "P". For the last code find
      // returns npos, which min turns into the cell's length; start then lands one past it and
      // ends the loop. An empty cell gives one empty code, which sets neither flag.
      for (std::size_t start = 0; start <= code_cell.size();) {
        std::size_t end = std::min(code_cell.find(';', start), code_cell.size());
        std::string code = text::ascii_upper(text::trim(code_cell.substr(start, end - start)));
        opening = opening || code == "O";
        closing = closing || code == "C";
        start = end + 1;
      }

      Fill f;
      // TradeID is preferred over the execution id. An id in exponent form is passed over as if
      // empty, because different long ids can round to the same text; if neither column helps,
      // f.id stays empty.
      for (const Column* c : {&trade_id, &exec_id}) {
        std::string_view id = c->in(row);
        if (!id.empty() && !scientific(id)) {
          f.id = id;
          break;
        }
      }
      f.time = std::move(*time);
      f.symbol = symbol.in(row);
      f.buy = buy;
      // The direction is already held in f.buy, so the quantity is kept as a magnitude.
      f.qty = std::abs(*qty);
      f.fill_qty = f.qty;
      f.price = *price;
      // An unreadable or absent commission leaves the field at its default and does not cost the
      // row.
      if (auto c = parse_number(commission.in(row))) f.commission = std::abs(*c);
      // Closing takes precedence: a fill coded both "O" and "C" becomes "out". With neither code
      // the direction stays empty.
      f.direction = closing ? "out" : opening ? "in" : "";
      f.label = label;
      // This comes after the other fields are set, since the signature is made from the fill
      // itself when there is no usable id.
      f.key = f.id.empty() ? fill_signature(f) : f.id;
      fills.push_back(std::move(f));
    }
    out.records = std::move(fills);
    return out;
  }
};

}  // namespace

// One shared instance, created on first use; callers borrow the reference and must not delete it.
const BrokerFormat& ibkr_format() {
  static const IbkrFormat format;
  return format;
}

}  // namespace quillmark::core::import
