// Spreadsheet workbooks opened from bytes in memory: XLSX and XLSM, ODS, XLSB and the
// older XLS, recognised by their content rather than by the file's name. A workbook lists
// its sheets in workbook order and reads a sheet's used cell range as rows of text, each
// cell turned into text by `cell_text` as it is read, so a sheet is never held twice.
//
// Workbooks come from outside: every reader caps the bytes it unpacks and the cells it
// keeps, refuses XML that declares a document type or entities, and reports every damage
// as a text for "This workbook can't be read: {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmark::core::import {

// Caps for a workbook from outside. `unpacked_bytes`: the most bytes its parts may
// unpack to, all parts and passes together (2 GiB; real exports of 50 MB unpack to a few
// hundred MB). `sheet_cells`: the most cells one sheet may hold and its used range may
// span, rows times columns (20 million).
struct WorkbookLimits {
  std::uint64_t unpacked_bytes = 2'147'483'648ULL;
  std::uint64_t sheet_cells = 20'000'000;
};

// One cell of a sheet, as the file stores it.
struct Cell {
  enum class Kind {
    Empty,
    Integer,
    Float,
    Text,
    Boolean,
    DateTime,     // `number` is a serial day count
    IsoDateTime,  // `text` is ISO 8601 date-time text
    IsoDuration,  // `text` is ISO 8601 duration text
    Error,
  };
  Kind kind = Kind::Empty;
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  bool date1904 = false;  // DateTime: the workbook counts days from 1904
  bool duration = false;  // DateTime: an elapsed time, not a point in time
  std::string text;
};

// A sheet's used range: rows of equal width, every cell as `cell_text` wrote it.
using SheetRows = std::vector<std::vector<std::string>>;

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Sheet names in workbook order.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // Reads the sheets at `indices` (ascending) one after another and hands each to `take`
  // with its rows, or with nothing when that sheet's range cannot be given. Stops with a
  // text when the workbook itself is damaged or a cap is reached.
  using SheetSink = std::function<void(std::size_t index, std::optional<SheetRows> rows)>;
  virtual std::expected<void, std::string> read_sheets(std::span<const std::size_t> indices,
                                                       const SheetSink& take) = 0;
};

// Opens a workbook of any of the five kinds from `bytes`, which must outlive it. Fails
// with a description of what is wrong ("not a workbook", a damaged part, a cap).
std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(std::span<const std::byte> bytes,
                                                                    const WorkbookLimits& limits = {});

// The text of one cell: numbers in shortest decimal form without exponent, dates as
// "%Y-%m-%d" or "%Y-%m-%d %H:%M:%S", texts trimmed, booleans "true"/"false", errors and
// empty cells "". Never fails.
std::string cell_text(const Cell& cell);

}  // namespace quillmark::core::import
