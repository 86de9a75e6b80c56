// Reading the rows of a file through a column mapping: rows of a fills file become Fill
// records, rows of a trades file Trade records. Rows that are not trades (deposits,
// withdrawals and the like) and orders that never filled are left out with a warning
// each; the journal's own trade export columns are read back by their header names, so
// an exported file comes back with its journal fields.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/import/csv_table.h"
#include "core/import/fill.h"
#include "core/model.h"

namespace quillmark::core::import {

// What the rows gave, appended to by the readers.
struct MappedRows {
  std::vector<Fill> fills;
  std::vector<Trade> trades;
  std::vector<std::string> labels;    // one per trade: "Row {n}"
  std::vector<std::string> warnings;  // "Row {n}: {message}"
  std::size_t skipped = 0;
};

// Reads a fills file (the mapping's "mode" is "fills"). Fails with "No fills could be
// read. Check the time, symbol, side, quantity and price columns." when no fill is read.
Status read_mapped_fills(const ImportTable& table, const boost::json::object& mapping, bool day_first,
                         MappedRows& out);

// Reads a trades file. Every row that is not left out becomes a trade, however incomplete;
// review flags say what is missing ("invalid-date", "missing-symbol",
// "invalid-broker-net"). Fails with "File must have at least a header row and one data
// row." when no trade is read.
Status read_mapped_trades(const ImportTable& table, const boost::json::object& mapping, bool day_first,
                          MappedRows& out);

// "in", "out", "in/out" or "" for a cell stating whether a fill opens or closes.
std::string_view open_close_word(std::string_view cell);

// One journal tag: its id and the label the journal shows.
struct Tag {
  std::string_view id;
  std::string_view label;
};
std::span<const Tag> exit_reason_tags();
std::span<const Tag> mistake_tags();

// The id of the tag whose id or label equals the trimmed cell (any ASCII case); "" when none.
std::string_view match_tag(std::span<const Tag> tags, std::string_view cell);

}  // namespace quillmark::core::import
