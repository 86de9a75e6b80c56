/*
 * Routes an import file's bytes to one result: CSV text, a PDF refusal or an error. Both public
 * read forms meet in read_source, which checks the size first, then for a PDF, then the name's
 * extension. A workbook is read through a callback that scores each sheet by its header row and
 * writes CSV only for a sheet that takes the lead. Text and HTML files first pass through
 * decode_import_text, which must settle UTF-16 before any UTF-8 repair. A refused PDF is a
 * successful outcome holding a SourceRefusal, not an error.
 */
#include "core/import/readers/source.h"

#include <algorithm>
#include <cstring>

#include "core/import/mapping.h"
#include "core/import/readers/csv_writer.h"
#include "core/import/readers/html_statement.h"
#include "core/import/readers/package.h"
#include "core/import/readers/workbook.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kPdfMessage = "PDF statements can't be imported reliably. Export as CSV or Excel instead.";
constexpr std::size_t kPlatformSearchBytes = 2'097'152;
constexpr std::size_t kSniffBytes = 1'024;
constexpr std::size_t kHeaderSearchRows = 30;

// The view shares the caller's memory, so it is valid only while those bytes live.
std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An empty result from replace_invalid_utf8 means nothing needed repair, so the input is copied as
// it stands.
std::string lossy_utf8(std::string_view s) {
  if (auto fixed = text::replace_invalid_utf8(s)) return std::move(*fixed);
  return std::string(s);
}

// Searches the file name and the first 2,097,152 bytes together, in lower case. The order of
// kHints decides, not the position in the text: a file that mentions "tradovate" early and "mt4"
// later still gives "metatrader". Nothing found leaves the refusal without a platform.
std::optional<std::string> pdf_platform(std::string_view name, std::span<const std::byte> bytes) {
  static constexpr std::pair<std::string_view, std::string_view> kHints[] = {
      {"metatrader", "metatrader"}, {"mt5", "metatrader"},   {"mt4", "metatrader"},
      {"tradovate", "tradovate"},   {"ninjatrader", "ninjatrader"}, {"tradingview", "tradingview"},
  };
  std::string search = std::string(name) + " " +
                       lossy_utf8(as_text(bytes.first(std::min(bytes.size(), kPlatformSearchBytes))));
  search = text::ascii_lower(search);
  for (const auto& [word, platform] : kHints) {
    if (search.find(word) != std::string::npos) return std::string(platform);
  }
  return std::nullopt;
}

// Share of zero bytes among the bytes at `offset`, `offset` + 2, ... of the first 1,024.
float nul_share(std::span<const std::byte> bytes, std::size_t offset) {
  std::size_t n = std::min(bytes.size(), kSniffBytes);
  std::size_t taken = 0, zeros = 0;
  for (std::size_t i = offset; i < n; i += 2) {
    ++taken;
    if (bytes[i] == std::byte{0}) ++zeros;
  }
  // Fewer than eight samples prove too little, so short input counts as having no zeros. At offset
  // 1 this needs at least 16 bytes; shorter UTF-16 text is recognised only by its byte order mark.
  if (taken < 8) return 0.0f;
  return static_cast<float>(zeros) / static_cast<float>(taken);
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The leading sheet so far. With has_header false it only marks that some sheet was readable, and
// csv stays empty.
struct BestSheet {
  std::size_t index = 0;
  std::size_t score = 0;
  bool has_header = false;
  std::string csv;
};

// Index and score of the header row among the first rows, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> find_header_row(const SheetRows& rows) {
  std::optional<std::pair<std::size_t, std::size_t>> best;
  for (std::size_t r = 0; r < rows.size() && r < kHeaderSearchRows; ++r) {
    std::size_t filled = std::count_if(rows[r].begin(), rows[r].end(), [](const std::string& c) { return !blank(c); });
    // Title lines such as "Account | 123" fill fewer than three cells and can't be taken for a
    // header.
    if (filled < 3) continue;
    auto columns = alias_columns(rows[r]);
    std::size_t score = std::count_if(columns.begin(), columns.end(), [](const auto& c) { return c.has_value(); });
    // The strict comparison keeps the earliest row on a tie: scores of 2, 5 and 5 choose the
    // second row.
    if (score > 0 && (!best || score > best->second)) best = std::pair{r, score};
  }
  return best;
}

// Drops the rows above the header and trims the header cells, while data cells are written as they
// are. It empties the data rows as it goes, so `rows` can't be used again afterwards. `header_row`
// must be a valid index.
std::string sheet_csv(SheetRows& rows, std::size_t header_row) {
  std::string out;
  std::vector<std::string> header;
  header.reserve(rows[header_row].size());
  for (const auto& c : rows[header_row]) header.emplace_back(text::trim(c));
  append_csv_record(out, header);
  // A run of blank rows between filled ones stays as one empty line: the import table reads
  // it as the end of a table when a title or another table's header row follows.
  bool gap = false;
  for (std::size_t r = header_row + 1; r < rows.size(); ++r) {
    if (std::all_of(rows[r].begin(), rows[r].end(), [](const std::string& c) { return blank(c); })) {
      gap = true;
      continue;
    }
    // The empty line is written only once a filled row follows, so blank rows at the end of the
    // sheet leave no trace.
    if (gap) out += '\n';
    gap = false;
    append_csv_record(out, rows[r]);
    // Frees the row once it is written, so that the cells and their CSV text aren't both held in
    // full for a large sheet.
    rows[r] = {};
  }
  return out;
}

Result<SourceOutcome> read_workbook(std::span<const std::byte> bytes, const std::optional<std::string>& sheet) {
  auto opened = open_workbook(bytes);
  if (!opened) return invalid("This workbook can't be read: " + opened.error());
  Workbook& book = **opened;
  const auto& names = book.sheet_names();
  auto no_such_sheet = [](const std::string& s) { return invalid("The workbook has no sheet called \"" + s + "\"."); };
  if (names.empty()) {
    if (sheet) return no_such_sheet(*sheet);
    return invalid("This workbook has no sheets with data.");
  }
  std::vector<std::size_t> candidates;
  if (sheet) {
    // The match is exact, including case, and the first of several equal names wins.
    auto it = std::find(names.begin(), names.end(), *sheet);
    if (it == names.end()) return no_such_sheet(*sheet);
    candidates.push_back(static_cast<std::size_t>(it - names.begin()));
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) candidates.push_back(i);
  }

  std::optional<BestSheet> best;
  auto read = book.read_sheets(candidates, [&](std::size_t index, std::optional<SheetRows> rows) {
    if (!rows) return;  // a sheet without a readable range is passed over
    auto header = find_header_row(*rows);
    if (!best) {
      // The first readable sheet is kept even without a header, so that the error below can name
      // it. Its score of 0 lets any later sheet with a header replace it.
      best = BestSheet{index, 0, false, {}};
    } else if (!header || header->second <= best->score) {
      // An equal score doesn't replace the leader, so the earlier sheet in workbook order wins.
      return;
    }
    if (header) {
      best = BestSheet{index, header->second, true, sheet_csv(*rows, header->first)};
    }
  });
  if (!read) return invalid("This workbook can't be read: " + read.error());
  if (!best) return invalid("This workbook has no sheets with data.");
  if (!best->has_header) {
    return invalid("No table of trades was found on the sheet \"" + names[best->index] + "\". Choose another sheet.");
  }
  return SourceTable{"excel", std::move(best->csv), names, names[best->index]};
}

// The text of UTF-16 bytes (by their byte order mark or their zero bytes), or nothing for
// bytes taken as UTF-8.
std::optional<std::string> utf16_text(std::span<const std::byte> bytes) {
  using workbook::utf16_to_utf8;
  if (bytes.size() >= 2) {
    if (bytes[0] == std::byte{0xFE} && bytes[1] == std::byte{0xFF}) return utf16_to_utf8(bytes.subspan(2), true);
    if (bytes[0] == std::byte{0xFF} && bytes[1] == std::byte{0xFE}) return utf16_to_utf8(bytes.subspan(2), false);
  }
  // Mostly ASCII text in UTF-16 has a zero in every second byte. "Date,Symbol" in little-endian
  // order has its zeros at odd offsets, giving a share near 1 here; big-endian order puts them at
  // even offsets.
  if (nul_share(bytes, 1) > 0.4f) return utf16_to_utf8(bytes, false);
  if (nul_share(bytes, 0) > 0.4f) return utf16_to_utf8(bytes, true);
  return std::nullopt;
}

std::string without_byte_order_marks(std::string text) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // Counts all leading marks first, so that repeated ones go in a single erase.
  std::size_t skip = 0;
  while (std::string_view(text).substr(skip).starts_with(kMark)) skip += kMark.size();
  text.erase(0, skip);
  return text;
}

// The body of both read_import_source forms; `owned` holds the same bytes when the caller
// gave them over.
Result<SourceOutcome> read_source(std::string_view name, std::span<const std::byte> bytes,
                                  const std::optional<std::string>& sheet, std::string* owned) {
  if (bytes.size() > kMaxImportFileBytes) return invalid("The file is larger than the 50 MB import limit.");
  auto dot = name.rfind('.');
  // A name without a dot is taken whole as the extension, so a file called just "csv" is read as
  // CSV.
  std::string extension = text::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  // The first bytes outrank the name: a PDF renamed to "trades.csv" is refused here rather than
  // decoded as text.
  if (extension == "pdf" || (bytes.size() >= 4 && std::memcmp(bytes.data(), "%PDF", 4) == 0)) {
    return SourceRefusal{std::string(kPdfMessage), pdf_platform(name, bytes)};
  }
  if (extension == "xls" || extension == "xlsx" || extension == "xlsm" || extension == "xlsb" || extension == "ods") {
    return read_workbook(bytes, sheet);
  }
  if (extension == "htm" || extension == "html") {
    auto table = parse_html_statement(decode_import_text(bytes));
    if (!table) return fail(table.error());
    std::string csv;
    append_csv_record(csv, table->header);
    for (std::size_t r = 0; r < table->row_count(); ++r) {
      // The header's width sets the number of fields in each record, so the data rows always line
      // up with it.
      for (std::size_t c = 0; c < table->header.size(); ++c) {
        if (c > 0) csv += ',';
        append_csv_field(csv, table->cell(r, c));
      }
      csv += '\n';
    }
    return SourceTable{"html", std::move(csv), {}, std::nullopt};
  }
  if (extension == "csv" || extension == "txt") {
    // `bytes` views the same buffer as `owned`, so it must not be read once the string has been
    // moved from.
    return SourceTable{"csv", owned ? decode_import_text(std::move(*owned)) : decode_import_text(bytes), {},
                       std::nullopt};
  }
  return invalid("This file type can't be imported. Export as CSV, HTML or XLSX.");
}

}  // namespace

std::string decode_import_text(std::span<const std::byte> bytes) {
  if (auto text = utf16_text(bytes)) return std::move(*text);
  return without_byte_order_marks(lossy_utf8(as_text(bytes)));
}

std::string decode_import_text(std::string&& bytes) {
  // UTF-16 has to be tested on the raw bytes, because UTF-8 repair would replace its byte order
  // mark and spoil the text.
  if (auto text = utf16_text(std::as_bytes(std::span(bytes)))) return std::move(*text);
  if (auto fixed = text::replace_invalid_utf8(bytes)) return without_byte_order_marks(std::move(*fixed));
  return without_byte_order_marks(std::move(bytes));
}

Result<SourceOutcome> read_import_source(std::string_view name, std::span<const std::byte> bytes,
                                         const std::optional<std::string>& sheet) {
  return read_source(name, bytes, sheet, nullptr);
}

Result<SourceOutcome> read_import_source(std::string_view name, std::string&& bytes,
                                         const std::optional<std::string>& sheet) {
  // The span points into the caller's string, which stays alive for the whole call; only the CSV
  // and TXT branch moves from it.
  return read_source(name, std::as_bytes(std::span(bytes)), sheet, &bytes);
}

}  // namespace quillmark::core::import
