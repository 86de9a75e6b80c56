// The fill of one row of an order history (Rithmic, TradingView, Tradovate orders): every
// such export checks an order the same way before it becomes a fill, only the cells and
// a few words differ.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/brokers/broker_format.h"
#include "core/import/fill.h"

namespace quillmark::core::import {

// One order row's cells as its format reads them.
struct OrderRow {
  std::string label;          // "Row {}"
  std::string_view status;    // "Filled" (any case) makes a fill
  std::optional<bool> buy;    // nothing when the side names neither buying nor selling
  std::string_view quantity;  // filled quantity
  std::string_view price;     // average fill price
  std::string_view time;      // when it filled
  std::string_view symbol;
  bool has_symbol = false;  // whether the file names one (the symbol may be cut from a longer cell)
  std::string_view placed;  // when it was placed
  std::string_view id;
  std::optional<std::string_view> commission;  // for formats with a commission column
  std::string_view file_account;  // the account the file names on the row, if any
  bool day_first = false;         // how the file's dates read: day before month
  // The warning of a row whose quantity or price does not read.
  std::string_view unreadable_quantity = "Filled quantity or price could not be read";
};

// The orders read so far: the fills, beside them the time each was placed ("" when
// unknown), and the warnings of the rows left out.
struct OrderFills {
  std::vector<Fill> fills;
  std::vector<std::string> placed;
  std::vector<RowWarning> warnings;
};

// Adds the row's fill, or the warning that says why it is left out: not filled, no buy or
// sell, no readable quantity and price, no symbol or readable time, in that order.
void add_order_fill(const OrderRow& row, OrderFills& out);

}  // namespace quillmark::core::import
