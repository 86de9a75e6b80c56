// The import field catalogue: the fields a file of trades and a file of fills can map
// columns to, with the labels the importer's mapping step shows and whether each must be
// mapped. The page builds its mapping step from these lists and the column alias table.
#pragma once

#include <boost/json/fwd.hpp>

#include <span>
#include <string_view>

namespace quillmark::core::import {

struct ImportField {
  std::string_view key;  // the field's key in a column mapping
  std::string_view label;
  bool required = false;
};

// Trade mode: date, symbol, side, lots, entry, exit, fees, netPnl, initialStop, target.
std::span<const ImportField> trade_import_fields();
// Fills mode: date, symbol, side, lots, price, fillId, commission, account.
std::span<const ImportField> fill_import_fields();

// The fields as a JSON array of {"key", "label", "required"} objects, in list order.
boost::json::array import_field_lists(std::span<const ImportField> fields);

// The catalogue as the importer asks for it: {"fields", "fillFields", "patterns"} with the
// column alias table as the patterns.
boost::json::object import_field_catalogue();

}  // namespace quillmark::core::import
