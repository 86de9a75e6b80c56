#include "core/import/readers/html_statement.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/import/dates.h"
#include "core/import/mapping.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kNoTable =
    "No table of trades was found in this HTML file. Save the report from the platform again, or export it as CSV.";

// Tag searches over the report with ASCII letters compared without regard to case, as
// over a lower-cased copy of it. Each stops at `end`, so that a report of unclosed cells
// costs one pass over every row instead of a scan to the end of the text per cell.
class Scanner {
 public:
  explicit Scanner(std::string_view report) : s_(report) {}

  // The first "<" at or after `from` and before `end`, or `end`.
  std::size_t next_lt(std::size_t from, std::size_t end) const {
    if (from >= end) return end;
    const void* lt = std::memchr(s_.data() + from, '<', end - from);
    return lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - s_.data()) : end;
  }

  // Whether `word` (lower case) is written at `at`, wholly before `end`.
  bool at_word(std::size_t at, std::size_t end, std::string_view word) const {
    if (at > end || end - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (text::ascii_lower(s_[at + i]) != word[i]) return false;
    }
    return true;
  }

  // The first "<tr" at or after `from`, or the end of the report.
  std::size_t find_row(std::size_t from) const {
    for (std::size_t at = next_lt(from, s_.size()); at < s_.size(); at = next_lt(at + 1, s_.size())) {
      if (at_word(at, s_.size(), "<tr")) return at;
    }
    return s_.size();
  }

  // The first "</tr" in [from, end), or `end`.
  std::size_t find_row_end(std::size_t from, std::size_t end) const {
    for (std::size_t at = next_lt(from, end); at < end; at = next_lt(at + 1, end)) {
      if (at_word(at, end, "</tr")) return at;
    }
    return end;
  }

  // The first "<" in [from, end) that begins "<td" or "<th", or with `closing` also "</td"
  // or "</th"; `end` when there is none.
  std::size_t find_cell_tag(std::size_t from, std::size_t end, bool closing) const {
    for (std::size_t at = next_lt(from, end); at < end; at = next_lt(at + 1, end)) {
      if (at_word(at, end, "<td") || at_word(at, end, "<th")) return at;
      if (closing && (at_word(at, end, "</td") || at_word(at, end, "</th"))) return at;
    }
    return end;
  }

  // The first ">" in [from, end), or `end`.
  std::size_t find_gt(std::size_t from, std::size_t end) const {
    if (from >= end) return end;
    const void* gt = std::memchr(s_.data() + from, '>', end - from);
    return gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - s_.data()) : end;
  }

  // Whether [from, end) holds "hidden" in any letter case.
  bool holds_hidden(std::size_t from, std::size_t end) const {
    for (std::size_t at = from; at < end; ++at) {
      if (at_word(at, end, "hidden")) return true;
    }
    return false;
  }

 private:
  std::string_view s_;
};

// "&nbsp;" and the other entities a statement writes, replaced in one pass. Every entity
// starts with "&" and only the last one yields "&", so one left-to-right pass reads a
// text exactly as replacing each entity over the whole text in turn does ("&amp;lt;" stays
// "&lt;").
void append_decoded(std::string& out, std::string_view s) {
  struct Entity {
    std::string_view name;
    char replacement;
  };
  static constexpr Entity kEntities[] = {{"&nbsp;", ' '}, {"&#160;", ' '}, {"&lt;", '<'},  {"&gt;", '>'},
                                         {"&quot;", '"'}, {"&#39;", '\''}, {"&amp;", '&'}};
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      bool replaced = false;
      for (const auto& e : kEntities) {
        if (s.substr(i).starts_with(e.name)) {
          out += e.replacement;
          i += e.name.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out += s[i++];
  }
}

// The visible text of a cell's content, appended to `out`: markup dropped, entities
// replaced, every run of white space (the no-break space included) one space, none at
// either end.
void append_cell_text(std::string& out, std::string_view raw) {
  bool plain = raw.empty() || (raw.front() != ' ' && raw.back() != ' ');
  for (std::size_t i = 0; plain && i < raw.size(); ++i) {
    auto u = static_cast<unsigned char>(raw[i]);
    if (raw[i] == '<' || raw[i] == '>' || raw[i] == '&' || u >= 0x80 || (u <= ' ' && u != ' ') ||
        (u == ' ' && raw[i + 1] == ' ')) {
      plain = false;
    }
  }
  if (plain) {
    out += raw;
    return;
  }
  // Markup first, over the whole cell: an entity may be split by a tag ("&am<b>p;").
  std::string visible;
  visible.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t lt = raw.find('<', i);
    std::string_view piece = raw.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
    for (char c : piece) {
      if (c != '>') visible += c;  // a ">" outside markup is dropped too
    }
    if (lt == std::string_view::npos) break;
    std::size_t close = raw.find('>', lt + 1);
    if (close == std::string_view::npos) break;  // an unclosed "<" hides the rest of the cell
    i = close + 1;
  }
  std::string decoded;
  decoded.reserve(visible.size());
  append_decoded(decoded, visible);
  out += text::collapse_white_space(decoded);
}

// The cell texts of every row kept so far, one after another, with the end of each cell.
// A row is written here while it is read and taken back when no table keeps it, so the
// rows of each table lie together. Cell texts are never longer than their markup, so the
// whole report fits in space reserved once, and only what is written is ever touched.
struct CellArena {
  std::string text;
  std::vector<std::size_t> ends;

  std::string_view cell(std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
};

// The row being read: the arena's cells from `first` on.
struct RowCells {
  const CellArena& arena;
  std::size_t first;

  std::size_t size() const { return arena.ends.size() - first; }
  std::string_view operator[](std::size_t i) const { return arena.cell(first + i); }
};

bool starts_with_digit(std::string_view s) { return !s.empty() && s.front() >= '0' && s.front() <= '9'; }

// A data row of a table: its first cell a date, some cell a date and time, or the totals line.
bool is_data_row(const RowCells& cells) {
  std::string_view first = cells[0];
  if (starts_with_digit(first)) {
    // A date reads as at least "YYYY-MM-DD"; text that reads as none is kept as it is,
    // so only a short cell needs reading.
    if (first.size() >= 10 || parse_import_datetime(first, false).text.size() >= 10) return true;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string_view t = text::trim(cells[i]);
    if (t.size() >= 16 && starts_with_digit(t) && t.find(':') != std::string_view::npos &&
        t.find_first_of("-./") != std::string_view::npos) {
      return true;
    }
  }
  return text::ascii_iequals(text::trim(first), "totals");
}

std::size_t alias_score(const std::vector<std::string>& header) {
  auto found = alias_columns(header);
  return static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [](const auto& c) { return c.has_value(); }));
}

struct Candidate {
  std::string title;
  std::vector<std::string> header;
  std::size_t first_cell = 0;  // in the arena
  std::size_t cell_count = 0;
  std::size_t score = 0;
  std::size_t rows() const { return cell_count / header.size(); }
};

// Gathers the report's rows into candidate tables under their section titles.
class Grouper {
 public:
  explicit Grouper(CellArena& arena) : arena_(arena) {}

  // Decides on the row of the arena's cells from `first` on: kept as a data row of the
  // open table, or taken back out of the arena.
  void add(std::size_t first) {
    RowCells cells{arena_, first};
    if (keep(cells)) {
      tables_.back().cell_count += cells.size();
      return;
    }
    arena_.text.resize(first == 0 ? 0 : arena_.ends[first - 1]);
    arena_.ends.resize(first);
  }

  std::vector<Candidate>& tables() { return tables_; }

 private:
  bool keep(const RowCells& cells) {
    std::size_t non_empty = 0, non_blank = 0;
    std::string_view only;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (!cells[i].empty()) ++non_empty, only = cells[i];
      if (!text::trim(cells[i]).empty()) ++non_blank;
    }
    if (non_empty == 1 && cells.size() < 3) {
      title_ = text::ascii_lower(only);
      open_ = false;
      return false;
    }
    if (open_ && cells.size() == tables_.back().header.size()) return is_data_row(cells);
    open_ = false;
    if (non_blank < 3) return false;
    std::vector<std::string> header;
    for (std::size_t i = 0; i < cells.size(); ++i) header.emplace_back(cells[i]);
    std::size_t score = alias_score(header);
    if (score < 3) return false;
    tables_.push_back(Candidate{title_, std::move(header), cells.first, 0, score});
    open_ = true;
    return false;
  }

  CellArena& arena_;
  std::string title_;
  bool open_ = false;
  std::vector<Candidate> tables_;
};

Candidate* choose_table(std::vector<Candidate>& tables) {
  for (auto& t : tables) {
    if (t.rows() == 0 || t.title != "history") continue;
    for (const auto& h : t.header) {
      if (text::ascii_iequals(h, "closing direction")) return &t;
    }
  }
  for (auto& t : tables) {
    if (t.rows() > 0 && t.title == "positions") return &t;
  }
  Candidate* best = nullptr;
  for (auto& t : tables) {
    if (t.rows() == 0) continue;
    if (!best || t.score > best->score || (t.score == best->score && t.rows() >= best->rows())) best = &t;
  }
  return best;
}

// The platform's short column titles of deals and positions, named as the import's
// column aliases know them.
std::vector<std::string> renamed_header(const Candidate& chosen) {
  const std::string& title = chosen.title;
  if (title != "deals" && title != "positions" && !title.starts_with("closed transactions")) return chosen.header;
  std::vector<std::string> out;
  bool seen_time = false, seen_price = false;
  for (const auto& cell : chosen.header) {
    std::string trimmed(text::trim(cell));
    std::string lower = text::ascii_lower(trimmed);
    if (lower == "time") {
      out.push_back(seen_time ? "Close Time" : "Open Time");
      seen_time = true;
    } else if (lower == "price") {
      out.push_back(seen_price ? "Close Price" : "Open Price");
      seen_price = true;
    } else if (lower == "deal" || lower == "position") {
      out.push_back("Ticket");
    } else if (lower == "profit") {
      out.push_back("Gross P&L");
    } else {
      out.push_back(std::move(trimmed));
    }
  }
  return out;
}

}  // namespace

std::string_view StatementTable::cell(std::size_t row, std::size_t column) const {
  std::size_t i = first_cell_ + row * header.size() + column;
  std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::vector<std::string> StatementTable::row(std::size_t row) const {
  std::vector<std::string> out;
  for (std::size_t c = 0; c < header.size(); ++c) out.emplace_back(cell(row, c));
  return out;
}

Result<StatementTable> parse_html_statement(std::string_view report) {
  const Scanner scan(report);
  const std::size_t size = report.size();
  CellArena arena;
  arena.text.reserve(size);
  arena.ends.reserve(size / 3 + 1);  // every cell takes at least "<td"
  Grouper grouper(arena);

  std::size_t row_start = scan.find_row(0);
  while (row_start < size) {
    const std::size_t limit = scan.find_row(row_start + 3);
    const std::size_t row_end = scan.find_row_end(row_start, limit);

    const std::size_t first = arena.ends.size();
    std::size_t at = row_start;
    while (true) {
      const std::size_t cell_start = scan.find_cell_tag(at, row_end, false);
      if (cell_start >= row_end) break;
      const std::size_t gt = scan.find_gt(cell_start, row_end);
      if (gt >= row_end) break;
      const std::size_t cell_end = scan.find_cell_tag(gt + 1, row_end, true);
      if (!scan.holds_hidden(cell_start, gt)) {
        append_cell_text(arena.text, report.substr(gt + 1, cell_end - gt - 1));
        arena.ends.push_back(arena.text.size());
      }
      at = cell_end;
    }
    if (arena.ends.size() > first) grouper.add(first);
    row_start = limit;  // no "<tr" lies between a row's end and its limit
  }

  Candidate* chosen = choose_table(grouper.tables());
  if (!chosen) return invalid(std::string(kNoTable));
  StatementTable out;
  out.header = renamed_header(*chosen);
  out.first_cell_ = chosen->first_cell;
  out.cell_count_ = chosen->cell_count;
  out.text_ = std::move(arena.text);
  out.ends_ = std::move(arena.ends);
  return out;
}

}  // namespace quillmark::core::import
