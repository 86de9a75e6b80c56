// The first phase of an import preview: the CSV text becomes an import table, the
// mapping saved for its header row is looked up, and the file is read either by a broker
// format or through a column mapping into trades or fills. Everything the rest of the
// preview and the stored preview need of that reading is handed over in one record.
#pragma once

#include <boost/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/import/brokers/registry.h"
#include "core/import/csv_table.h"
#include "core/import/dates.h"
#include "core/import/fill.h"
#include "core/model.h"

namespace quillmark::core {

class Database;

namespace import {

// One reason rows were left out, with how many rows it covers.
struct SkipReason {
  std::string reason;
  std::size_t count = 0;
  bool operator==(const SkipReason&) const = default;
};

struct ImportReading {
  ImportTable table;
  char delimiter = ',';
  std::size_t rows_left_out = 0;    // rows of further tables below the first
  boost::json::object settings;     // the workspace settings as read at the start
  boost::json::value saved_mapping;  // the mapping saved for this header row, or null
  boost::json::value mapping;        // the mapping in use; {"format": id} after a broker read
  std::optional<std::string> date_question;
  std::optional<DateOrder> date_order;  // in use for a column-mapped file
  bool manual = false;                  // the user maps the columns by hand
  std::optional<BrokerMatch> match;     // detection over the header row
  const BrokerFormat* named_format = nullptr;
  const BrokerFormat* chosen_format = nullptr;  // named, else detected with confidence; none when manual
  bool broker_read = false;                     // the chosen format's own reader gave the rows
  std::optional<BrokerParse> parse;             // the chosen format's result, when its reader ran
  bool fills_mode = false;
  bool mapping_incomplete = false;  // a required field has no column: no row was read
  std::vector<Trade> trades;
  std::vector<Fill> fills;
  std::vector<std::string> labels;  // one per trade: "Trade {n}" for a broker read, else "Row {n}"
  std::vector<std::string> warnings;
  std::size_t skipped = 0;
  std::vector<SkipReason> skip_reasons;
};

// Reads the CSV text of a file with the user's mapping argument (null or absent for
// none). Fails with the validation messages of the table, the mapping and the row reading
// ("File must have at least a header row and one data row." when no trade is read from a
// file of trades), or with the error of reading the settings. Writes nothing. The table
// of the reading may view `csv_text`: it must outlive the table's rows, unchanged.
Result<ImportReading> read_import(Database& db, std::string_view csv_text, const boost::json::value* mapping_arg);

// A format the user may want, when none was chosen: the detected one scoring at least 0.5
// that was not taken (below 0.8 or ambiguous), or any scoring at least 0.5 when the user
// maps by hand.
std::optional<BrokerMatch> suggested_format(const ImportReading& reading);

}  // namespace import
}  // namespace quillmark::core
