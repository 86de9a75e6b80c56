// The import preview: what an import of a file would write, shown before anything is
// written. The file is read (reading.h), the account and the zone of its times are
// chosen, times are converted, and the reply the importer renders is written straight
// into text. The preview's only write is the stored preview the commit reads back.
#pragma once

#include <boost/json/fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/import/costs.h"

namespace quillmark::core {

class Database;

namespace import {

struct PreviewOptions {
  std::optional<std::string> account_id;  // trimmed; "" or "all" means the first account
  std::optional<std::string> timezone;    // a zone name for the file's times
  std::optional<CommissionRates> commissions;  // rates typed in the importer
  bool skip_commissions = false;
  // When set, the reply is handed on in leading pieces as its trade rows are written (a
  // large file's reply is hundreds of megabytes, and the caller can send it on at once
  // rather than hold it whole); preview_import then returns only the last piece. Pieces
  // start once nothing can fail any more. The first piece is the head up to and including
  // the opening bracket of `trades`, each later one holds whole rows (a comma leads every
  // piece but the first of them), and the returned rest starts at the closing bracket, so
  // that a reader can parse the rows piece by piece.
  std::function<void(std::string)> reply_part;
  std::size_t reply_piece_bytes = std::size_t{4} << 20;  // a piece's size, about
};

// Previews the CSV text of a file read with the user's mapping (null or absent for none)
// and returns the reply as compact JSON text: 29 keys, always all present. Fails with the
// messages of the reading steps, "Unknown time zone: {}" for a zone that does not parse, or
// a database error; a failed preview writes nothing. After the preview is stored, previews
// more than a day old are cleared (a failure there is ignored).
Result<std::string> preview_import(Database& db, std::string_view csv_text, const boost::json::value* mapping,
                                   const PreviewOptions& options);

// Whether a file looks like a MetaTrader export: a header "open time" or "close time", or a
// second line whose first ten characters hold exactly two dots.
bool detect_mt5_layout(const std::vector<std::string>& headers, std::string_view csv_text);

// Whether a mapping maps every required field to a column: date, symbol, side, then lots
// and price for fills or entry and exit for trades.
bool mapping_complete(const boost::json::value& mapping, bool fills_mode);

}  // namespace import
}  // namespace quillmark::core
