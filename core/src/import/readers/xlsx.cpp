// XLSX and XLSM workbooks: the package's workbook part gives the sheets in order and the
// 1904 date system; shared strings (rich runs joined), the cell formats of the styles and
// each worksheet part are streamed.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/import/readers/formats.h"
#include "core/import/readers/package.h"

namespace quillmark::core::import::workbook {
namespace {

// A missing attribute counts as false, and so does any spelling other than exactly "1" or "true",
// such as "TRUE".
bool truthy(std::optional<std::string_view> v) { return v && (*v == "1" || *v == "true"); }

// The whole text must be digits: from_chars skips no spaces and takes no sign for an unsigned
// type, and the end check refuses a tail. So "12" gives 12, while "", "-1", "12a" and a number
// above 64 bits give nothing, which lets callers pick their own fallback.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// from_chars accepts neither leading white space nor a plus sign, so both are removed before it
// runs. " +1.5e3" followed by a line break gives 1500; "1,5" gives nothing because the comma is
// left over.
std::optional<double> parse_double(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

class WorkbookHandler : public XmlHandler {
 public:
  Step start(std::string_view name, const XmlAttributes& a) override {
    if (name == "workbookPr") {
      date1904 = truthy(a.get("date1904"));
    } else if (name == "sheet") {
      // The order of the elements is the order of the sheets, so entries are only appended. A
      // missing name or id is kept as an empty string rather than dropping the sheet.
      sheets.push_back({std::string(a.get("name").value_or("")), std::string(a.get("id").value_or(""))});
    }
    return {};
  }
  Step end(std::string_view) override { return {}; }
  Step text(std::string_view) override { return {}; }
  bool date1904 = false;
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
};

// Shared strings: each <si> is one string, its <t> runs joined; phonetic runs are left out.
class SharedStringsHandler : public XmlHandler {
 public:
  Step start(std::string_view name, const XmlAttributes&) override {
    if (name == "si") {
      current.clear();
    } else if (name == "rPh") {
      // Counted rather than flagged, so that text stays out until the outermost phonetic run has
      // closed.
      ++phonetic;
    } else if (name == "t" && phonetic == 0) {
      in_text = true;
    }
    return {};
  }
  Step end(std::string_view name) override {
    if (name == "si") {
      // An empty <si> is stored too, since cells refer to strings by position and a gap would
      // shift the later ones. The clear below gives the moved-from string a known state again.
      strings.push_back(std::move(current));
      current.clear();
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "t") {
      in_text = false;
    }
    return {};
  }
  Step text(std::string_view s) override {
    // Appending joins the runs of a rich string and also the pieces of one run, should its text
    // come in several calls. White space between elements is ignored because no <t> is open then.
    if (in_text) current.append(s);
    return {};
  }
  std::vector<std::string> strings;

 private:
  std::string current;
  int phonetic = 0;
  bool in_text = false;
};

// Styles: the custom number formats and, per cell format, whether it shows a date.
class StylesHandler : public XmlHandler {
 public:
  Step start(std::string_view name, const XmlAttributes& a) override {
    if (name == "numFmt") {
      auto id = parse_unsigned(a.get("numFmtId").value_or(""));
      // A format whose id cannot be read is dropped, as no cell format could refer to it.
      if (id) custom.emplace_back(*id, format_code_kind(a.get("formatCode").value_or("")));
    } else if (name == "cellXfs") {
      // The styles part also has <xf> elements under cellStyleXfs. A cell's "s" attribute indexes
      // cellXfs alone, so counting the others would shift each index.
      in_cell_xfs = true;
    } else if (name == "xf" && in_cell_xfs) {
      // A missing or unreadable id becomes 0 instead of skipping the entry, which keeps xf_formats
      // in step with the cell indexes.
      std::uint64_t id = parse_unsigned(a.get("numFmtId").value_or("0")).value_or(0);
      xf_formats.push_back(id);
    }
    return {};
  }
  Step end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs = false;
    return {};
  }
  Step text(std::string_view) override { return {}; }

  // Call this once the styles part has been read, when the custom formats are all known. The
  // result has one kind per cell format, in the same order, so a cell's style number indexes it
  // directly.
  std::vector<NumberKind> kinds() const {
    std::vector<NumberKind> out;
    out.reserve(xf_formats.size());
    for (std::uint64_t id : xf_formats) {
      // Ids beyond 32 bits must not reach the cast: 4294967310 would wrap to 14 and be taken for
      // that built-in format.
      NumberKind kind = id <= 0xFFFFFFFF ? builtin_format_kind(static_cast<std::uint32_t>(id)) : NumberKind::Plain;
      for (const auto& [cid, ckind] : custom) {
        // A custom format overrides the built-in kind of the same id, and the last one wins when
        // an id is defined twice.
        if (cid == id) kind = ckind;
      }
      out.push_back(kind);
    }
    return out;
  }

 private:
  std::vector<std::pair<std::uint64_t, NumberKind>> custom;
  std::vector<std::uint64_t> xf_formats;
  bool in_cell_xfs = false;
};

// Gathers one cell between its start and end tags, then hands it to the grid. The strings and
// styles are held by reference, so both must outlive the handler; flags and counters start fresh
// only with a new handler, so use one per sheet.
class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(const std::vector<std::string>& strings, const std::vector<NumberKind>& styles, bool date1904,
                   std::uint64_t max_cells)
      : grid(max_cells), strings_(strings), styles_(styles), date1904_(date1904) {}

  Step start(std::string_view name, const XmlAttributes& a) override {
    if (name == "row") {
      auto r = parse_unsigned(a.get("r").value_or(""));
      // The file counts rows from 1 and the grid from 0: r="5" gives row_ 4 and next_row_ 5. A row
      // with no usable number, or with 0, follows the row before it.
      row_ = r && *r > 0 ? *r - 1 : next_row_;
      next_row_ = row_ + 1;
      next_col_ = 0;
    } else if (name == "c") {
      in_cell_ = true;
      auto ref = a.get("r");
      auto pos = ref ? parse_cell_reference(*ref) : std::nullopt;
      // A cell's own reference wins over the position counted so far, for the row as well; the
      // pair holds the column first. After a cell at col_ 2, one without a reference lands at 3.
      if (pos) {
        col_ = pos->first;
        row_ = pos->second;
      } else {
        col_ = next_col_;
      }
      next_col_ = col_ + 1;
      type_ = std::string(a.get("t").value_or("n"));
      style_ = parse_unsigned(a.get("s").value_or("0")).value_or(0);
      // The buffers are shared by all cells, so what the last cell left must go before new text is
      // appended.
      value_.clear();
      inline_.clear();
      has_value_ = false;
    } else if (in_cell_ && name == "v") {
      in_value_ = true;
      has_value_ = true;
    } else if (in_cell_ && name == "is") {
      in_inline_ = true;
      has_value_ = true;
    } else if (in_inline_ && name == "rPh") {
      ++phonetic_;
    } else if (in_inline_ && name == "t" && phonetic_ == 0) {
      in_inline_text_ = true;
    }
    return {};
  }

  Step end(std::string_view name) override {
    if (name == "v") {
      in_value_ = false;
    } else if (name == "t") {
      in_inline_text_ = false;
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (name == "c" && in_cell_) {
      in_cell_ = false;
      // A cell that carries only a style has neither <v> nor <is> and is not added. The grid's
      // answer is returned as the step, so the grid has a say in how reading goes on.
      if (has_value_) return grid.add(row_, col_, cell());
    } else if (name == "sheetData") {
      done = true;
    }
    return {};
  }

  Step text(std::string_view s) override {
    if (in_value_) {
      value_.append(s);
    } else if (in_inline_text_) {
      inline_.append(s);
    }
    return {};
  }

  SheetGrid grid;

 private:
  Cell cell() const {
    Cell c;
    if (type_ == "s") {
      auto index = parse_unsigned(value_);
      // The bound is checked on each use, because the index comes from the file and the table is
      // empty when the workbook has no shared strings part.
      if (!index || *index >= strings_.size()) return c;  // a dangling index shows nothing
      c.kind = Cell::Kind::Text;
      c.text = strings_[*index];
    } else if (type_ == "inlineStr") {
      c.kind = Cell::Kind::Text;
      c.text = inline_;
    } else if (type_ == "str") {
      c.kind = Cell::Kind::Text;
      c.text = value_;
    } else if (type_ == "b") {
      c.kind = Cell::Kind::Boolean;
      c.boolean = value_ == "1" || value_ == "true";
    } else if (type_ == "e") {
      c.kind = Cell::Kind::Error;
    } else if (type_ == "d") {
      c.kind = Cell::Kind::IsoDateTime;
      c.text = value_;
    } else {
      auto v = parse_double(value_);
      // Text that is no number is kept as text instead of being lost; this includes an empty <v>.
      if (!v) {
        c.kind = Cell::Kind::Text;
        c.text = value_;
        return c;
      }
      // A style number past the end, as with a workbook without styles, reads as a plain number.
      NumberKind kind = style_ < styles_.size() ? styles_[style_] : NumberKind::Plain;
      return number_cell(*v, kind, date1904_);
    }
    return c;
  }

  const std::vector<std::string>& strings_;
  const std::vector<NumberKind>& styles_;
  bool date1904_;
  std::uint64_t row_ = 0, next_row_ = 0, col_ = 0, next_col_ = 0, style_ = 0;
  std::string type_, value_, inline_;
  bool in_cell_ = false, in_value_ = false, in_inline_ = false, in_inline_text_ = false, has_value_ = false;
  int phonetic_ = 0;
};

class XlsxWorkbook : public PackageWorkbook {
 public:
  using PackageWorkbook::PackageWorkbook;

 private:
  std::expected<SheetRows, std::string> read_part(const std::string& part) override {
    WorksheetHandler handler(strings_, styles_, date1904_, package_.limits().sheet_cells);
    if (auto r = read_xml(package_, part, handler); !r) return Fail(r.error());
    return handler.grid.finish();
  }
};

}  // namespace

// The order matters: the workbook part names the sheets, its relationships lead to the other
// parts, and the package is moved into the result only after the last read from it.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(ZipPackage package) {
  auto main = main_document(package);
  if (!main) return Fail(main.error());
  WorkbookHandler book;
  if (auto r = read_xml(package, *main, book); !r) return Fail(r.error());
  auto rels = read_relationships(package, *main);
  if (!rels) return Fail(rels.error());

  std::vector<PackageSheet> sheets;
  std::string shared_part, styles_part;
  for (const auto& rel : *rels) {
    // Only the end of the type is compared, since the transitional and strict forms of the
    // standard use different prefixes. With several such parts the last one counts.
    if (rel.type.ends_with("/sharedStrings")) shared_part = rel.target;
    if (rel.type.ends_with("/styles")) styles_part = rel.target;
  }
  for (auto& [name, id] : book.sheets) {
    const Relationship* found = nullptr;
    for (const auto& rel : *rels) {
      if (rel.id == id) found = &rel;
    }
    // Chart sheets and dialog sheets hold no cells: only worksheets are listed.
    if (found != nullptr && !found->type.ends_with("/worksheet")) continue;
    // A sheet whose relationship is not found stays in the list with an empty part name; only a
    // relationship known to be of another type removes it.
    sheets.push_back({std::move(name), found != nullptr ? found->target : std::string()});
  }

  SharedStringsHandler strings;
  // Both parts are optional. Without them the handlers stay empty, so shared string cells show
  // nothing and numbers are plain.
  if (!shared_part.empty() && package.has(shared_part)) {
    if (auto r = read_xml(package, shared_part, strings); !r) return Fail(r.error());
  }
  StylesHandler styles;
  if (!styles_part.empty() && package.has(styles_part)) {
    if (auto r = read_xml(package, styles_part, styles); !r) return Fail(r.error());
  }
  return std::make_unique<XlsxWorkbook>(std::move(package), std::move(sheets), book.date1904,
                                        std::move(strings.strings), styles.kinds());
}

}  // namespace quillmark::core::import::workbook
