// Column mappings: which column of a file of no known format holds which field. A mapping
// is a JSON object ("mode", "format", "manual", "dateOrder" and one column index or null
// per field) kept in insertion order, because the page shows it and the settings store it
// as given. This module owns the built-in column alias table, the matching of a header
// row to fields, the automatic choice between a file of trades and a file of fills, and
// the checks of the mapping in effect before the rows are read.
#pragma once

#include <boost/json/fwd.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core::import {

// One field of the column alias table with its header names (lower case, in the order
// they are tried).
struct FieldAliases {
  std::string_view field;
  std::span<const std::string_view> names;
};

// The column alias table: the ten trade-mode fields in order (date, symbol, side, lots,
// entry, exit, fees, netPnl, initialStop, target).
std::span<const FieldAliases> column_alias_table();

// The alias table as the JSON object the field catalogue sends: field -> list of names.
boost::json::object column_alias_patterns();

// The normalised names of one field of the alias table, in order (empty for a field that
// is not in the table).
std::vector<std::string> field_aliases(std::string_view field);

// The column each trade-mode field takes by its header, in the alias table's order:
// exact matches of the normalised names first (a field takes the leftmost free column of
// its earliest name), then for the fields still without a column, headers that contain
// one of its names of four or more characters (columns that exactly match any name are
// not taken this way); with no entry or exit column, two headers reading exactly "price"
// become entry and exit.
std::array<std::optional<std::size_t>, 10> alias_columns(const std::vector<std::string>& headers);

// The same as a JSON object: each of the ten fields with its column index or null.
boost::json::object map_columns_by_alias(const std::vector<std::string>& headers);

// The mapping for a new file: the trade-mode alias mapping, unless the file has no exit
// time header and no exit column but does have date, symbol, side, quantity and price
// columns, in which case it is the fills-mode mapping ("mode": "fills", date, symbol,
// side, lots, price, fillId, commission, account).
boost::json::object auto_map_columns(const std::vector<std::string>& headers);

// The first column whose trimmed header equals one of `names`, ASCII letters compared
// without regard to case.
std::optional<std::size_t> find_header(const std::vector<std::string>& headers,
                                       std::span<const std::string_view> names);

// A mapping that only says how to read the file (an object of "manual" and/or "format"
// keys and nothing else) counts as no mapping: false. Anything else (an empty object or
// a value of another type included) is a mapping the user gave: true.
bool is_given_column_mapping(const boost::json::value& mapping);

// Checks a mapping in effect against a header row of `header_count` columns: an object
// ("Column mapping must be an object"); "mode" null or "fills" ("Import mode must be
// \"fills\""); "dateOrder" null, "mdy" or "dmy" ("Date order must be \"mdy\" or \"dmy\"");
// "manual" and "format" anything; every other key null or a column index below the count
// ("Column mapping index out of range"). Validation errors.
Status validate_column_mapping(const boost::json::value& mapping, std::size_t header_count);

// The mapping in effect of a file read through a column mapping: the given mapping (when
// is_given_column_mapping), else auto_map_columns of the headers; with `manual` its
// "manual" becomes true; then validated.
Result<boost::json::object> column_mapping_in_effect(const boost::json::value* given,
                                                    const std::vector<std::string>& headers, bool manual);

// Whether a mapping reads a file of fills ("mode": "fills").
bool is_fills_mapping(const boost::json::object& mapping);

// The column a mapping names under `key`, when it is a column index.
std::optional<std::size_t> mapped_column(const boost::json::object& mapping, std::string_view key);

}  // namespace quillmark::core::import
