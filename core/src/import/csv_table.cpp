#include "core/import/csv_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "core/json.h"
#include "core/large_text.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

constexpr std::string_view kDelimiters = ",;\t|";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool has_delimiter(std::string_view line) { return line.find_first_of(kDelimiters) != std::string_view::npos; }

// The first line of a text, without its line feed and a carriage return before it.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

CellBlocks::~CellBlocks() {
  for (const Block& b : blocks_) munmap(b.data, b.size);
}

void* CellBlocks::take(std::size_t bytes) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  constexpr std::size_t kFirst = std::size_t{64} << 10;
  constexpr std::size_t kLargest = std::size_t{32} << 20;
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (blocks_.empty() || size_ - used_ < bytes) {
    std::size_t size = blocks_.empty() ? kFirst : std::min(size_ * 2, kLargest);
    size = std::max(size, bytes);
    blocks_.reserve(blocks_.size() + 1);
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    blocks_.push_back({static_cast<char*>(data), size});
    advise_large_block(data, size);
    size_ = size;
    used_ = 0;
  }
  void* at = blocks_.back().data + used_;
  used_ += bytes;
  return at;
}

std::string_view ImportRow::cell(std::size_t index) const {
  return index < cells.size() ? std::string_view(cells[index]) : std::string_view();
}

std::string_view find_table_block(std::string_view text) {
  if (has_delimiter(first_line(text))) return text;

  struct Run {
    std::size_t start = 0;
    std::size_t count = 0;  // lines after the run's header line
    std::size_t end = 0;
  };
  std::optional<Run> open;
  std::optional<Run> best;
  bool title = false;
  auto close = [&](std::size_t end) {
    if (!open) return;
    open->end = end;
    if (!best || open->count > best->count) best = open;
    open.reset();
  };

  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t nl = text.find('\n', offset);
    std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(offset, next - offset);
    if (text::trim(line).empty()) {
      close(offset);
      title = false;
    } else if (open) {
      ++open->count;
    } else if (has_delimiter(line)) {
      if (title) open = Run{offset, 0, 0};
    } else {
      title = true;
    }
    offset = next;
  }
  close(text.size());
  if (!best) return text;
  return text::trim(text.substr(best->start, best->end - best->start));
}

char sniff_delimiter(std::string_view block) {
  std::string_view line = first_line(block);
  auto count = [&](char d) { return static_cast<std::size_t>(std::count(line.begin(), line.end(), d)); };
  char chosen = ',';
  std::size_t most = count(',');
  for (char candidate : kDelimiters.substr(1)) {
    if (std::size_t n = count(candidate); n > most) {
      chosen = candidate;
      most = n;
    }
  }
  return chosen;
}

namespace {

using Record = CellList;

// The text of a table's cells and the blocks of its rows' cell lists, let go together.
struct TableStorage {
  std::string text;
  CellBlocks cells;
};

// Ends `record`, whose last field is in: a line of nothing but white space (one empty
// field, no delimiter and no quote) is no record at all and only noted as a blank line;
// any other joins `records`, and the next record's room is taken at its width (rows of one
// file have the same width).
void close_record(Record& record, bool quoted_or_split, std::vector<Record>& records,
                  std::vector<std::size_t>* blank_lines, const CellAllocator<std::string_view>& lists) {
  if (!quoted_or_split && record.size() == 1 && record[0].empty()) {
    record.clear();
    if (blank_lines) blank_lines->push_back(records.size());
    return;
  }
  records.push_back(std::move(record));
  record = Record(lists);
  record.reserve(records.back().size());
}

// Reads the records of `text` in place: each field's characters, unquoted and with doubled
// quotes made one, are moved down over the characters the reading has passed (a field
// never grows by being read), so the fields view `text` itself and nothing is allocated
// per field. The rules are those of read_csv_records.
// The records' cell lists are taken from `blocks` when given, else from the heap.
std::vector<Record> read_records_in_place(std::span<char> text, char delimiter, std::vector<std::size_t>* blank_lines,
                                          CellBlocks* blocks = nullptr) {
  enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
  const std::string_view block(text.data(), text.size());
  char* const base = text.data();
  std::vector<Record> records;
  // One record a line at most: room for them all is taken once rather than grown.
  reserve_large(records, static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n')) + 1);
  const CellAllocator<std::string_view> lists(blocks);
  Record record(lists);
  std::size_t field_start = 0;  // where the field being read is written
  std::size_t written = 0;      // the end of what has been written
  State state = State::FieldStart;
  bool quoted_or_split = false;  // the line had a delimiter or a quoted field

  auto append = [&](std::size_t from, std::size_t count) {
    if (from != written) std::memmove(base + written, base + from, count);
    written += count;
  };
  auto end_field = [&] {
    record.push_back(text::trim(std::string_view(base + field_start, written - field_start)));
    field_start = written;
    state = State::FieldStart;
  };
  auto end_record = [&] {
    end_field();
    close_record(record, quoted_or_split, records, blank_lines, lists);
    quoted_or_split = false;
  };

  const std::size_t n = block.size();
  // Next positions of the characters that end a plain run, each found with memchr and
  // kept until passed, so the text is scanned once whatever the shape of its lines. Only
  // characters already passed are ever overwritten, so a position found stays true.
  struct NextOf {
    char c;
    std::size_t at = 0;
    bool valid = false;
    std::size_t from(std::string_view s, std::size_t i) {
      if (!valid || at < i) {
        const void* q = std::memchr(s.data() + i, c, s.size() - i);
        at = q ? static_cast<std::size_t>(static_cast<const char*>(q) - s.data()) : s.size();
        valid = true;
      }
      return at;
    }
  };
  NextOf next_delimiter{delimiter}, next_cr{'\r'}, next_lf{'\n'}, next_quote{'"'};

  for (std::size_t i = 0; i < n; ++i) {
    char c = block[i];
    if (state == State::Quoted) {
      if (c == '"') {
        state = State::AfterQuote;
      } else {
        std::size_t q = next_quote.from(block, i);
        append(i, q - i);
        i = q - 1;
      }
      continue;
    }
    if (state == State::AfterQuote && c == '"') {
      append(i, 1);
      state = State::Quoted;
      continue;
    }
    if (c == delimiter) {
      quoted_or_split = true;
      end_field();
      continue;
    }
    if (c == '\r' || c == '\n') {
      end_record();
      if (c == '\r' && i + 1 < n && block[i + 1] == '\n') ++i;
      continue;
    }
    if (state == State::FieldStart && c == '"') {
      quoted_or_split = true;
      state = State::Quoted;
      continue;
    }
    // A plain run up to the next delimiter or line break.
    std::size_t stop = std::min({next_delimiter.from(block, i), next_cr.from(block, i), next_lf.from(block, i)});
    append(i, stop - i);
    i = stop - 1;
    state = State::Unquoted;
  }
  // The last record, unless the text ended right after a line break.
  if (state != State::FieldStart || written != field_start || !record.empty() || quoted_or_split) end_record();
  return records;
}

// The records of a block without a quote, read by the rules of read_records_in_place: with
// nothing to unquote, each field is the trimmed text between its delimiters, so the fields
// view `block` itself and nothing is copied.
std::vector<Record> read_records_viewing(std::string_view block, char delimiter, std::vector<std::size_t>* blank_lines,
                                         CellBlocks* blocks) {
  std::vector<Record> records;
  reserve_large(records, static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n')) + 1);
  const CellAllocator<std::string_view> lists(blocks);
  Record record(lists);
  bool split = false;  // the line had a delimiter
  auto end_record = [&](std::size_t start, std::size_t end) {
    record.push_back(text::trim(block.substr(start, end - start)));
    close_record(record, split, records, blank_lines, lists);
    split = false;
  };
  const std::size_t n = block.size();
  std::size_t field_start = 0;
  for (std::size_t i = 0; i < n;) {
    // The next delimiter or line break.
    std::size_t stop = i;
    while (stop < n && block[stop] != delimiter && block[stop] != '\n' && block[stop] != '\r') ++stop;
    if (stop == n) break;
    if (block[stop] == delimiter) {
      record.push_back(text::trim(block.substr(field_start, stop - field_start)));
      split = true;
      field_start = i = stop + 1;
      continue;
    }
    end_record(field_start, stop);
    i = stop + 1;
    if (block[stop] == '\r' && i < n && block[i] == '\n') ++i;
    field_start = i;
  }
  // The last record, unless the text ended right after a line break.
  if (field_start < n || !record.empty()) end_record(field_start, n);
  return records;
}

}  // namespace

std::vector<std::vector<std::string>> read_csv_records(std::string_view block, char delimiter,
                                                       std::vector<std::size_t>* blank_lines) {
  std::string copy(block);
  std::vector<std::vector<std::string>> out;
  for (const auto& record : read_records_in_place(copy, delimiter, blank_lines))
    out.emplace_back(record.begin(), record.end());
  return out;
}

namespace {

bool all_empty(const Record& cells) {
  return std::all_of(cells.begin(), cells.end(), [](std::string_view c) { return c.empty(); });
}

std::size_t filled_cells(const Record& cells) {
  return static_cast<std::size_t>(std::count_if(cells.begin(), cells.end(), [](std::string_view c) { return !c.empty(); }));
}

// A section title below a table of several columns: a line with one filled cell at most
// ("Orders", "Deals,,,,").
bool is_title_record(const Record& cells, const Record& headers) {
  return filled_cells(headers) >= 2 && filled_cells(cells) <= 1;
}

// The header row of another table: two or more filled cells, none holding a digit (a data
// row of a trade table always has a date, a price or a size), and not the header repeated.
bool is_other_header(const Record& cells, const Record& headers) {
  std::size_t filled = 0;
  for (const auto& c : cells) {
    if (c.empty()) continue;
    if (std::any_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return false;
    ++filled;
  }
  if (filled < 2) return false;
  auto used = [](const Record& v) {
    std::size_t n = v.size();
    while (n > 0 && v[n - 1].empty()) --n;
    return n;
  };
  const std::size_t n = used(cells);
  if (n != used(headers)) return true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!text::ascii_iequals(cells[i], headers[i])) return true;
  }
  return false;
}

// Where the first table of a text that starts with its header row ends: the first blank
// row followed by a section title or by the header of another table. Statements put
// their orders, deals and balance lines below the positions this way. A blank row inside
// one table, followed by more rows of its shape, ends nothing. records.size() when the
// table runs to the end.
std::size_t first_table_end(const std::vector<Record>& records,
                            const std::vector<std::size_t>& blank_lines) {
  std::size_t blank = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    while (blank < blank_lines.size() && blank_lines[blank] < i) ++blank;
    bool after_blank = (blank < blank_lines.size() && blank_lines[blank] == i) || all_empty(records[i - 1]);
    if (!after_blank || all_empty(records[i])) continue;
    if (is_title_record(records[i], records[0]) || is_other_header(records[i], records[0])) return i;
  }
  return records.size();
}

}  // namespace

Result<ReadTable> read_import_table(std::string_view text) { return read_import_table(text, false); }

Result<ReadTable> read_import_table(std::string_view text, bool view_text) {
  if (text.size() > kMaxCsvBytes) return invalid("CSV exceeds the 50 MiB import limit");
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  text = text::trim(text);
  std::string_view block = find_table_block(text);
  if (block.empty()) return invalid("Empty CSV");

  ReadTable out;
  out.delimiter = sniff_delimiter(block);
  // The cells view the text itself when it may be viewed and holds no quote to undo;
  // otherwise they are read into one copy of the block, which the table keeps.
  auto storage = std::make_shared<TableStorage>();
  std::vector<std::size_t> blank_lines;
  std::vector<Record> records;
  if (view_text && block.find('"') == std::string_view::npos) {
    records = read_records_viewing(block, out.delimiter, &blank_lines, &storage->cells);
  } else {
    reserve_large_text(storage->text, block.size());
    storage->text.assign(block);
    records = read_records_in_place(storage->text, out.delimiter, &blank_lines, &storage->cells);
  }
  if (records.empty()) return invalid("Empty CSV");
  // A titled section was already cut to its own lines; a text that opens with its header
  // row may still hold more tables below the first.
  if (block.data() == text.data() && block.size() == text.size()) {
    std::size_t end = first_table_end(records, blank_lines);
    for (std::size_t i = end; i < records.size(); ++i) out.rows_left_out += !all_empty(records[i]);
    records.resize(end);
  }
  out.table.headers.assign(records[0].begin(), records[0].end());
  reserve_large(out.table.rows, records.size() - 1);
  for (std::size_t i = 1; i < records.size(); ++i) {
    auto& cells = records[i];
    if (all_empty(cells)) continue;
    out.table.rows.push_back(ImportRow{static_cast<std::uint64_t>(i - 1 + 2), std::move(cells)});
  }
  out.table.text = std::shared_ptr<const std::string>(storage, &storage->text);
  return out;
}

std::string normalize_header(std::string_view header) {
  std::string lower = text::to_lower(header);
  std::string out;
  out.reserve(lower.size());
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

std::string mapping_key(const std::vector<std::string>& headers) {
  std::string out = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, text::to_lower(text::trim(headers[i])));
  }
  out += ']';
  return out;
}

}  // namespace quillmark::core::import
