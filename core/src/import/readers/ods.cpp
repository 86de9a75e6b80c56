// OpenDocument spreadsheets: every sheet is a table of content.xml, read in one streamed
// pass for the sheet names and one for the cells. Repeated rows and columns are expanded
// only where they hold values, so the million empty rows a sheet ends with cost nothing,
// and what is expanded counts against the sheet's cell cap.
#include <algorithm>
#include <charconv>

#include "core/import/readers/formats.h"
#include "core/import/readers/package.h"

namespace quillmark::core::import::workbook {
namespace {

constexpr std::string_view kContent = "content.xml";

// Falls back to 1 when the attribute is absent, zero, too large for 64 bits or followed by other
// characters ("3x"), so a row or cell moves the position on by at least one.
std::uint64_t repeat_count(std::optional<std::string_view> v) {
  if (!v) return 1;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size() || n == 0) return 1;
  return n;
}

// Collects the names of the outermost tables only; the depth count keeps a table nested in a cell
// out of the list. CellsHandler numbers tables by the same rule, so a position in `names` is the
// index it expects.
class NamesHandler : public XmlHandler {
 public:
  Step start(std::string_view name, const XmlAttributes& a) override {
    if (name == "spreadsheet") in_spreadsheet_ = true;
    if (name == "table" && in_spreadsheet_) {
      if (depth_ == 0) names.emplace_back(a.get("name").value_or(""));
      ++depth_;
    }
    return {};
  }
  Step end(std::string_view name) override {
    if (name == "table" && in_spreadsheet_) --depth_;
    if (name == "spreadsheet") {
      in_spreadsheet_ = false;
      done = true;
    }
    return {};
  }
  Step text(std::string_view) override { return {}; }
  std::vector<std::string> names;

 private:
  bool in_spreadsheet_ = false;
  int depth_ = 0;
};

// A cell is built in cell_, copied into row_cells_ once per repeated column, then into grid_ once
// per repeated row, and take_ receives the finished grid when its table ends. The index span and
// the sink are held by reference and must outlive the handler.
class CellsHandler : public XmlHandler {
 public:
  CellsHandler(std::span<const std::size_t> wanted, const Workbook::SheetSink& take, std::uint64_t max_cells)
      : wanted_(wanted), take_(take), max_cells_(max_cells), grid_(max_cells) {}

  Step start(std::string_view name, const XmlAttributes& a) override {
    if (name == "spreadsheet") {
      in_spreadsheet_ = true;
      return {};
    }
    if (!in_spreadsheet_) return {};
    if (name == "table") {
      if (depth_++ == 0) {
        reading_ = std::find(wanted_.begin(), wanted_.end(), table_index_) != wanted_.end();
        // A fresh grid per sheet, so the cell cap applies to each sheet by itself and no cell
        // carries over from the one before.
        grid_ = SheetGrid(max_cells_);
        row_ = 0;
      }
      return {};
    }
    // At depth 2 or more the elements belong to a table nested in a cell; its rows would otherwise
    // reset row_cells_ and col_ of the sheet being read.
    if (depth_ != 1 || !reading_) return {};
    // A note attached to a cell has paragraphs of its own, which must not run into the cell's
    // text.
    if (annotation_ > 0) {
      if (name == "annotation") ++annotation_;
      return {};
    }
    if (name == "annotation") {
      ++annotation_;
    } else if (name == "table-row") {
      row_repeat_ = repeat_count(a.get("number-rows-repeated"));
      row_cells_.clear();
      col_ = 0;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      in_cell_ = true;
      col_repeat_ = repeat_count(a.get("number-columns-repeated"));
      cell_ = Cell();
      paragraphs_ = 0;
      std::string_view type = a.get("value-type").value_or("");
      if (type == "float" || type == "percentage" || type == "currency") {
        std::string_view v = a.get("value").value_or("");
        double d = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        // The whole attribute must parse as a number; "12abc" is kept as text, so the value is not
        // cut to 12.
        if (ec == std::errc() && end == v.data() + v.size()) {
          cell_.kind = Cell::Kind::Float;
          cell_.number = d;
        } else {
          cell_.kind = Cell::Kind::Text;
          cell_.text = v;
        }
      } else if (type == "date") {
        cell_.kind = Cell::Kind::IsoDateTime;
        cell_.text = a.get("date-value").value_or("");
      } else if (type == "time") {
        cell_.kind = Cell::Kind::IsoDuration;
        cell_.text = a.get("time-value").value_or("");
      } else if (type == "boolean") {
        cell_.kind = Cell::Kind::Boolean;
        std::string_view v = a.get("boolean-value").value_or("");
        cell_.boolean = v == "true" || v == "1";
      } else if (type == "string") {
        cell_.kind = Cell::Kind::Text;
        // A string-value attribute takes precedence over the paragraphs, which are then skipped so
        // the text is not entered twice.
        if (auto v = a.get("string-value")) {
          cell_.text = *v;
          fixed_text_ = true;
        } else {
          fixed_text_ = false;
        }
      }
    } else if (in_cell_ && cell_.kind == Cell::Kind::Text && !fixed_text_) {
      if (name == "p") {
        // Paragraphs are joined by line breaks: "a" and "b" give "a\nb", with none before the
        // first.
        if (paragraphs_++ > 0) cell_.text += '\n';
        in_paragraph_ = true;
      } else if (name == "s") {
        // One element stands for a run of spaces. The cap of 1024 keeps a huge count from filling
        // memory, since the sheet's cap counts cells and not characters.
        cell_.text.append(std::min<std::uint64_t>(repeat_count(a.get("c")), 1024), ' ');
      } else if (name == "tab") {
        cell_.text += '\t';
      } else if (name == "line-break") {
        cell_.text += '\n';
      }
    }
    return {};
  }

  Step end(std::string_view name) override {
    if (!in_spreadsheet_) return {};
    if (name == "spreadsheet") {
      in_spreadsheet_ = false;
      done = true;
      return {};
    }
    if (name == "table") {
      if (--depth_ == 0) {
        if (reading_) {
          auto rows = grid_.finish();
          if (!rows) return Fail(rows.error());
          take_(table_index_, std::move(*rows));
          // Ends the pass once the last wanted sheet is delivered. This needs the indices in
          // ascending order: with {2, 0} the pass would stop after table 0 and never reach table
          // 2.
          if (table_index_ >= wanted_.back()) done = true;
        }
        ++table_index_;
        reading_ = false;
      }
      return {};
    }
    if (depth_ != 1 || !reading_) return {};
    if (annotation_ > 0) {
      if (name == "annotation") --annotation_;
      return {};
    }
    if (name == "p") {
      in_paragraph_ = false;
    } else if ((name == "table-cell" || name == "covered-table-cell") && in_cell_) {
      in_cell_ = false;
      if (cell_.kind != Cell::Kind::Empty) {
        // A value repeated across columns is written out; the sheet cap bounds it.
        if (auto s = grid_.expect(row_cells_.size() + col_repeat_); !s) return s;
        // With col_ at 4 and a repeat of 3, the value lands in columns 4, 5 and 6.
        for (std::uint64_t i = 0; i < col_repeat_; ++i) row_cells_.emplace_back(col_ + i, cell_);
      }
      // Empty cells advance the column too, without being stored, so the values after a gap keep
      // their true positions.
      col_ += col_repeat_;
    } else if (name == "table-row") {
      if (!row_cells_.empty()) {
        // Dividing avoids a product that could overflow: with a cap of 1000 and 3 cells in the
        // row, up to 333 repeats pass. The check below then counts what the grid already holds.
        if (row_repeat_ > max_cells_ / row_cells_.size()) {
          return Fail("a sheet holds more than " + std::to_string(max_cells_) + " cells");
        }
        if (auto s = grid_.expect(row_cells_.size() * row_repeat_); !s) return s;
        for (std::uint64_t r = 0; r < row_repeat_; ++r) {
          for (const auto& [col, cell] : row_cells_) {
            if (auto s = grid_.add(row_ + r, col, cell); !s) return s;
          }
        }
      }
      // Outside the test for cells, so a run of a million empty rows costs one addition.
      row_ += row_repeat_;
    }
    return {};
  }

  Step text(std::string_view s) override {
    // Text may come in several pieces, hence the append. Elements nested inside a paragraph leave
    // in_paragraph_ set, so their text is collected as well.
    if (in_paragraph_ && in_cell_ && annotation_ == 0 && cell_.kind == Cell::Kind::Text && !fixed_text_) {
      cell_.text.append(s);
    }
    return {};
  }

 private:
  std::span<const std::size_t> wanted_;
  const Workbook::SheetSink& take_;
  std::uint64_t max_cells_;
  bool in_spreadsheet_ = false, reading_ = false, in_cell_ = false, in_paragraph_ = false, fixed_text_ = false;
  int depth_ = 0, annotation_ = 0;
  std::size_t table_index_ = 0;
  SheetGrid grid_;
  std::uint64_t row_ = 0, row_repeat_ = 1, col_ = 0, col_repeat_ = 1;
  unsigned paragraphs_ = 0;
  Cell cell_;
  std::vector<std::pair<std::uint64_t, Cell>> row_cells_;
};

class OdsWorkbook : public Workbook {
 public:
  OdsWorkbook(ZipPackage package, std::vector<std::string> names)
      : package_(std::move(package)), names_(std::move(names)) {}
  const std::vector<std::string>& sheet_names() const override { return names_; }
  Step read_sheets(std::span<const std::size_t> indices, const SheetSink& take) override {
    // The handler looks at the last wanted index, which an empty span does not have.
    if (indices.empty()) return {};
    CellsHandler handler(indices, take, package_.limits().sheet_cells);
    return read_xml(package_, kContent, handler);
  }

 private:
  ZipPackage package_;
  std::vector<std::string> names_;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_ods(ZipPackage package) {
  if (!package.has(kContent)) return Fail("the spreadsheet has no content part");
  NamesHandler names;
  // This pass must finish before the package is moved into the workbook, which reads the same part
  // again for its cells.
  if (auto r = read_xml(package, kContent, names); !r) return Fail(r.error());
  return std::make_unique<OdsWorkbook>(std::move(package), std::move(names.names));
}

}  // namespace quillmark::core::import::workbook
