// An uploaded import file turned into CSV text: the file type from the name's extension
// (a PDF also from its first bytes), PDF statements refused with a hint of the platform
// that made them, workbooks read sheet by sheet for the table of trades, HTML statements
// handed to the statement reader, and text files decoded from their encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace quillmark::core::import {

// The largest import file, in bytes (50 MiB).
inline constexpr std::size_t kMaxImportFileBytes = 52'428'800;

struct SourceTable {
  std::string kind;  // "excel", "html" or "csv"
  std::string csv_text;
  std::vector<std::string> sheets;  // workbook sheet names in order; empty otherwise
  std::optional<std::string> sheet;  // the sheet that was read
};

struct SourceRefusal {
  std::string message;
  std::optional<std::string> platform;  // "metatrader", "tradovate", "ninjatrader", "tradingview"
};

using SourceOutcome = std::variant<SourceTable, SourceRefusal>;

// Reads one import file. `sheet`, when given, is the exact name of the workbook sheet to
// read; otherwise the sheet whose header row matches the most import fields is chosen.
// Errors are of the validation kind with the text the trader sees.
Result<SourceOutcome> read_import_source(std::string_view name, std::span<const std::byte> bytes,
                                         const std::optional<std::string>& sheet);

// The same, taking the file's bytes over: the text of a text file that needs no repair is
// made in their own buffer rather than in a copy (an export of fifty megabytes).
Result<SourceOutcome> read_import_source(std::string_view name, std::string&& bytes,
                                         const std::optional<std::string>& sheet);

// Text of a file in UTF-16 (with or without a byte order mark) or UTF-8; ill-formed
// sequences become U+FFFD and leading byte order marks of UTF-8 are removed. Never fails.
std::string decode_import_text(std::span<const std::byte> bytes);
// The same, reusing the buffer of `bytes` for UTF-8 text that is well formed.
std::string decode_import_text(std::string&& bytes);

}  // namespace quillmark::core::import
