// The import table: the header row and numbered rows of cells that every import reads,
// whether a broker format or a column mapping reads it. Every file reaches the import as
// CSV text (workbooks and statements are turned into CSV first); this module finds the
// part of the text that holds the table, picks its delimiter and reads its records with
// our own reader, and makes the key under which a file's column mapping is remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"

namespace quillmark::core::import {

// The largest CSV text an import reads, in bytes (50 MiB).
inline constexpr std::size_t kMaxCsvBytes = 52'428'800;

// Room for the cell lists of a large table, taken in a few large blocks and given back
// all at once with the table's text: half a million rows would otherwise be half a
// million small blocks, each taken and freed on its own.
class CellBlocks {
 public:
  CellBlocks() = default;
  CellBlocks(const CellBlocks&) = delete;
  CellBlocks& operator=(const CellBlocks&) = delete;
  ~CellBlocks();
  // Room for `bytes`, aligned for any cell list.
  void* take(std::size_t bytes);

 private:
  struct Block {
    char* data;
    std::size_t size;
  };
  // Mapped from the system directly rather than through the heap, so that letting them go
  // leaves the heap's own handling of large blocks as it was.
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // of the last block
  std::size_t size_ = 0;  // of the last block
};

// Hands out a row's cell list from the table's blocks, or from the heap when there are
// none (rows made one by one). A list from the blocks is never freed on its own; a copy of
// it is taken from the heap, so a copied table owns its lists.
template <class T>
class CellAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  CellAllocator() noexcept = default;
  explicit CellAllocator(CellBlocks* blocks) noexcept : blocks_(blocks) {}
  template <class U>
  CellAllocator(const CellAllocator<U>& other) noexcept : blocks_(other.blocks()) {}

  T* allocate(std::size_t n) {
    if (blocks_) return static_cast<T*>(blocks_->take(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (!blocks_) std::allocator<T>().deallocate(p, n);
  }
  CellAllocator select_on_container_copy_construction() const noexcept { return CellAllocator(); }
  CellBlocks* blocks() const noexcept { return blocks_; }
  template <class U>
  bool operator==(const CellAllocator<U>& other) const noexcept {
    return blocks_ == other.blocks();
  }

 private:
  CellBlocks* blocks_ = nullptr;
};

using CellList = std::vector<std::string_view, CellAllocator<std::string_view>>;

// One data record. `number` is the record's position among the records after the header
// (from 0) plus 2, so the first data record is row 2 as a spreadsheet shows it. A row may
// hold fewer or more cells than there are headers. The cells view characters the table
// holds (ImportTable::text); a row outlives its table only when its cells view text that
// lives longer, such as literals.
struct ImportRow {
  std::uint64_t number = 0;
  CellList cells;

  // The cell of column `index`, or "" past the row's end.
  std::string_view cell(std::size_t index) const;
  bool operator==(const ImportRow&) const = default;
};

// The table of a file. A file of fills runs to half a million rows: its cells are held as
// one copy of the file's text, unquoted in place, with each row's cells viewing it, rather
// than as a text object per cell. Copies share that text, which never changes.
struct ImportTable {
  ImportTable() = default;
  ImportTable(std::vector<std::string> headers_, std::vector<ImportRow> rows_ = {},
              std::shared_ptr<const std::string> text_ = nullptr)
      : headers(std::move(headers_)), rows(std::move(rows_)), text(std::move(text_)) {}

  std::vector<std::string> headers;
  std::vector<ImportRow> rows;
  // What the rows' cells view, null when they view other text. It holds the blocks of the
  // rows' cell lists as well when they were read from it; it is empty when they view the
  // text the table was read from (read_import_table with `view_text`).
  std::shared_ptr<const std::string> text;

  // Equal headers and cells, wherever their characters are held.
  bool operator==(const ImportTable& other) const { return headers == other.headers && rows == other.rows; }
};

struct ReadTable {
  ImportTable table;
  char delimiter = ',';
  std::size_t rows_left_out = 0;  // filled rows of the tables below the first
};

// Reads the CSV text of an import file: size limit ("CSV exceeds the 50 MiB import
// limit"), leading byte order marks and surrounding white space removed, the table block
// found, the delimiter sniffed and the records read. Every field is trimmed; records of
// any length are kept; a record whose fields are all empty is dropped but still counts
// for the numbers of the rows after it. A text that starts with its header row is read
// to the end of its first table: the first blank row followed by a section title or by a
// different header row ends it, and the filled rows below are counted as left out. A
// text with nothing left fails with "Empty CSV". Errors are of the validation kind.
Result<ReadTable> read_import_table(std::string_view text);
// The same for a caller that keeps `text` alive and unchanged while it uses the table:
// when `view_text` is set and the text needs no unquoting, the rows' cells view `text`
// itself rather than a copy of it (a file of fifty megabytes is then not held twice).
Result<ReadTable> read_import_table(std::string_view text, bool view_text);

// The part of a (trimmed) text that holds the table. When the first line has no
// delimiter character, the text is taken for a report whose sections each have a title
// line above a delimited table: the section with the most lines below its header wins
// (the first among equals). Without such a section, the whole text.
std::string_view find_table_block(std::string_view text);

// The delimiter of a table block: whichever of comma, semicolon, tab and vertical bar
// occurs most often in its first line, the earlier of that list on a tie; comma when
// none occurs.
char sniff_delimiter(std::string_view block);

// Reads the records of a block. A record ends at a carriage return, a line feed or both.
// A quote opens a quoted field only as the field's first character; inside it a doubled
// quote is one quote, and text after the closing quote is kept; an unterminated quote runs
// to the end of the text. A line with nothing but white space (and no delimiter) is no
// record at all and does not count; when `blank_lines` is given, each such line adds the
// number of records read before it. Fields are trimmed of white space.
std::vector<std::vector<std::string>> read_csv_records(std::string_view block, char delimiter,
                                                       std::vector<std::size_t>* blank_lines = nullptr);

// A header as the column alias matching compares it: fully lower-cased, then only the
// ASCII letters and digits kept ("Net P&L" -> "netpl", "B/S" -> "bs").
std::string normalize_header(std::string_view header);

// The key under which a file's column mapping is remembered: the compact JSON array of
// its headers, each trimmed and fully lower-cased ([" Date ","Qty"] -> ["date","qty"]).
std::string mapping_key(const std::vector<std::string>& headers);

}  // namespace quillmark::core::import
