// XLSB workbooks: the same package as XLSX, with the workbook, shared strings, styles and
// worksheets written as BIFF12 records (a variable-length type and size, then the body).
// Records are read one at a time from the streamed part; only the ones that carry sheets,
// strings, formats and cell values are looked at.
#include <bit>
#include <cstring>

#include "core/import/readers/formats.h"
#include "core/import/readers/package.h"

namespace quillmark::core::import::workbook {
namespace {

// Turns the binary parts of a package into sheet names and rows of text. `open_xlsb` walks the
// workbook part, the relationships, the shared strings and the styles in that order, then hands
// the results to an `XlsbWorkbook`, whose `read_part` walks one worksheet part per call. Each walk
// over records goes through `read_records`: `RecordStream` joins chunks into whole records, and a
// `Body` takes the fields of one record in file order. Cells point to shared strings and formats
// by position, so both tables must be complete, with no entry skipped, before a sheet is read.
enum Record : std::uint32_t {
  kRowHeader = 0,
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellText = 6,
  kCellSharedText = 7,
  kFormulaText = 8,
  kFormulaNumber = 9,
  kFormulaBool = 10,
  kFormulaError = 11,
  kSharedStringItem = 19,
  kNumberFormat = 44,
  kCellFormat = 47,
  kEndSheetData = 146,
  kWorkbookProperties = 153,
  kSheetBundle = 156,
  kBeginCellFormats = 617,
  kEndCellFormats = 618,
};

// A record body that must hold a field fails the read when it is too short.
class Body {
 public:
  explicit Body(std::string_view bytes) : bytes_(bytes) {}
  bool u8(std::uint8_t& out) { return take(&out, 1); }
  bool u16(std::uint16_t& out) { return take(&out, 2); }
  bool u32(std::uint32_t& out) { return take(&out, 4); }
  bool f64(double& out) { return take(&out, 8); }
  // XLWideString: a count of UTF-16 units, then the units.
  bool wide_string(std::string& out, bool nullable = false) {
    std::uint32_t count = 0;
    if (!u32(count)) return false;
    // A null string is stored as this count with no units after it. Without `nullable` the same
    // count goes on to the length check below.
    if (nullable && count == 0xFFFFFFFF) {
      out.clear();
      return true;
    }
    // Dividing what is left, rather than doubling `count`, keeps the test free of 32-bit overflow.
    // With 9 bytes left, 9 / 2 = 4, so a count of 5 is refused before anything is read.
    if (count > (bytes_.size() - at_) / 2) return false;
    out = utf16_to_utf8(std::as_bytes(std::span(bytes_.data() + at_, std::size_t(count) * 2)), false);
    at_ += std::size_t(count) * 2;
    return true;
  }

 private:
  // Copies the next `n` bytes and moves past them, or leaves both `out` and the position alone
  // when fewer remain. Copying with memcpy lets fields sit at unaligned offsets; the assertion is
  // there because the file's little-endian bytes are used as they stand.
  bool take(void* out, std::size_t n) {
    static_assert(std::endian::native == std::endian::little);
    if (bytes_.size() - at_ < n) return false;
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  // Borrowed from the stream's buffer, so a `Body` must not be kept after the record's callback
  // returns.
  std::string_view bytes_;
  // Never passes the end of `bytes_`, so the subtractions above cannot wrap.
  std::size_t at_ = 0;
};

// Splits a streamed part into records and hands each one to `on_record`.
class RecordStream {
 public:
  using OnRecord = std::function<Step(std::uint32_t type, std::string_view body)>;
  explicit RecordStream(OnRecord on_record) : on_record_(std::move(on_record)) {}

  // Chunks may cut a record anywhere, even inside its header. Whole records are handed on, and the
  // unfinished tail stays in `pending_` until the next chunk completes it.
  Step feed(std::string_view chunk) {
    pending_.append(chunk);
    std::size_t at = 0;
    while (!stopped) {
      std::uint32_t type = 0, size = 0;
      std::size_t header = 0;
      // False means either that the bytes have run out, which is normal at the end of a chunk, or
      // that the number is malformed. `bad_` tells the two apart after the loop.
      if (!varint(at, 2, type, header)) break;
      std::size_t size_len = 0;
      if (!varint(at + header, 4, size, size_len)) break;
      // The body has not fully arrived. `at` still points at the header, so the next call parses
      // this record again from its start.
      if (pending_.size() - at - header - size_len < size) break;
      std::string_view body(pending_.data() + at + header + size_len, size);
      if (auto r = on_record_(type, body); !r) return r;
      at += header + size_len + size;
    }
    // Erased once after the loop, not per record: the bodies handed out are views into this
    // buffer, and moving the tail down for each small record would be slow.
    pending_.erase(0, at);
    if (bad_) return Fail("a binary part holds a damaged record");
    return {};
  }
  // Bytes left over once the part has ended belong to a record that was cut short.
  Step finish() const {
    if (!stopped && !pending_.empty()) return Fail("a binary part ends inside a record");
    return {};
  }
  bool stopped = false;

 private:
  // Up to `max` bytes of 7 bits each, the high bit saying another byte follows.
  bool varint(std::size_t at, std::size_t max, std::uint32_t& value, std::size_t& length) {
    value = 0;
    for (std::size_t i = 0; i < max; ++i) {
      if (at + i >= pending_.size()) return false;
      auto byte = static_cast<unsigned char>(pending_[at + i]);
      // The lowest 7 bits come first: bytes 0x99 0x01 give 25 + (1 << 7) = 153, a workbook
      // properties record. Four bytes carry at most 28 bits, so the shift stays within the 32-bit
      // value.
      value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) {
        length = i + 1;
        return true;
      }
    }
    // The last permitted byte still announced another one, so no further input can mend this
    // number.
    bad_ = true;
    return false;
  }
  OnRecord on_record_;
  std::string pending_;
  bool bad_ = false;
};

Step read_records(ZipPackage& package, std::string_view part, const RecordStream::OnRecord& on_record) {
  RecordStream stream(on_record);
  auto r = package.read(part, [&](std::string_view chunk) -> Step {
    if (stream.stopped) return {};
    return stream.feed(chunk);
  });
  if (!r) return r;
  return stream.finish();
}

Step damaged(std::string_view what) { return Fail("a " + std::string(what) + " record is damaged"); }

// Unpacks a number squeezed into 32 bits: bit 1 chooses a signed 30-bit integer over the top 30
// bits of a double, and bit 0 divides the result by 100. For example 0xC0E7 is 49383; shifted
// right by 2 it gives 12345, and with bit 0 set the value is 123.45. 0x3FF00000 has both bits
// clear and gives 1.0.
double rk_number(std::uint32_t rk) {
  double value = 0;
  if (rk & 0x2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
    value = std::bit_cast<double>(bits);
  }
  return (rk & 0x1) ? value / 100 : value;
}

class XlsbWorkbook : public PackageWorkbook {
 public:
  using PackageWorkbook::PackageWorkbook;

 private:
  std::expected<SheetRows, std::string> read_part(const std::string& part) override {
    SheetGrid grid(package_.limits().sheet_cells);
    // Cell records carry only their column, so the row from the latest row header applies to every
    // cell up to the next one.
    std::uint32_t row = 0;
    auto r = read_records(package_, part, [&](std::uint32_t type, std::string_view bytes) -> Step {
      Body body(bytes);
      if (type == kRowHeader) {
        if (!body.u32(row)) return damaged("row");
        return {};
      }
      if (type == kEndSheetData) return {};
      // Relies on the cell records having the numbers 1 to 11 without a gap; whatever lies above
      // is not a cell.
      if (type > kFormulaError || type == kCellBlank) return {};
      std::uint32_t column = 0, style_flags = 0;
      if (!body.u32(column) || !body.u32(style_flags)) return damaged("cell");
      // The style index fills the low 24 bits; the top byte holds flags and must be masked off
      // before the lookup.
      std::uint32_t style = style_flags & 0xFFFFFF;
      // A style index beyond the table does not fail the sheet; the number is shown as a plain
      // one.
      NumberKind kind = style < styles_.size() ? styles_[style] : NumberKind::Plain;
      Cell cell;
      switch (type) {
        case kCellRk: {
          std::uint32_t rk = 0;
          if (!body.u32(rk)) return damaged("cell");
          cell = number_cell(rk_number(rk), kind, date1904_);
          break;
        }
        case kCellReal:
        // Formula cells keep their last result where a plain cell keeps its value, so both share a
        // case and the formula bytes after it stay unread.
        case kFormulaNumber: {
          double v = 0;
          if (!body.f64(v)) return damaged("cell");
          cell = number_cell(v, kind, date1904_);
          break;
        }
        case kCellError:
        case kFormulaError:
          cell.kind = Cell::Kind::Error;
          break;
        case kCellBool:
        case kFormulaBool: {
          std::uint8_t b = 0;
          if (!body.u8(b)) return damaged("cell");
          cell.kind = Cell::Kind::Boolean;
          cell.boolean = b != 0;
          break;
        }
        case kCellText:
        case kFormulaText:
          cell.kind = Cell::Kind::Text;
          if (!body.wide_string(cell.text)) return damaged("cell");
          break;
        case kCellSharedText: {
          std::uint32_t i = 0;
          if (!body.u32(i)) return damaged("cell");
          // An index past the table leaves the cell out instead of failing the sheet. This also
          // happens to every shared text when the package has no shared strings part.
          if (i >= strings_.size()) return {};
          cell.kind = Cell::Kind::Text;
          cell.text = strings_[i];
          break;
        }
        default:
          return {};
      }
      return grid.add(row, column, cell);
    });
    if (!r) return Fail(r.error());
    return grid.finish();
  }
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb(ZipPackage package) {
  auto main = main_document(package);
  if (!main) return Fail(main.error());
  bool date1904 = false;
  // Kept until the relationships are read, because a sheet names its part only through a
  // relationship id.
  std::vector<std::pair<std::string, std::string>> bundles;  // name, relationship id
  auto r = read_records(package, *main, [&](std::uint32_t type, std::string_view bytes) -> Step {
    Body body(bytes);
    if (type == kWorkbookProperties) {
      std::uint32_t flags = 0;
      if (!body.u32(flags)) return damaged("workbook");
      date1904 = (flags & 0x1) != 0;
    } else if (type == kSheetBundle) {
      std::uint32_t state = 0, tab = 0;
      std::string rel, name;
      // The fields must be taken in this order to reach the name. `state` and `tab` are not used
      // afterwards, so hidden sheets are listed like the others.
      if (!body.u32(state) || !body.u32(tab) || !body.wide_string(rel, true) || !body.wide_string(name)) {
        return damaged("sheet");
      }
      bundles.emplace_back(std::move(name), std::move(rel));
    }
    return {};
  });
  if (!r) return Fail(r.error());
  auto rels = read_relationships(package, *main);
  if (!rels) return Fail(rels.error());

  std::vector<PackageSheet> sheets;
  std::string shared_part, styles_part;
  for (const auto& rel : *rels) {
    if (rel.type.ends_with("/sharedStrings")) shared_part = rel.target;
    if (rel.type.ends_with("/styles")) styles_part = rel.target;
  }
  for (auto& [name, id] : bundles) {
    const Relationship* found = nullptr;
    for (const auto& rel : *rels) {
      if (rel.id == id) found = &rel;
    }
    // Drops sheets of other kinds, such as chart sheets. A sheet whose id matches no relationship
    // stays in the list with an empty part name.
    if (found != nullptr && !found->type.ends_with("/worksheet")) continue;
    sheets.push_back({std::move(name), found != nullptr ? found->target : std::string()});
  }

  std::vector<std::string> strings;
  if (!shared_part.empty() && package.has(shared_part)) {
    auto s = read_records(package, shared_part, [&](std::uint32_t type, std::string_view bytes) -> Step {
      if (type != kSharedStringItem) return {};
      Body body(bytes);
      std::uint8_t flags = 0;
      std::string text;
      if (!body.u8(flags) || !body.wide_string(text)) return damaged("string");
      // Position in this vector is the index that cells use, so empty strings must be kept too.
      strings.push_back(std::move(text));
      return {};
    });
    if (!s) return Fail(s.error());
  }

  std::vector<NumberKind> styles;
  if (!styles_part.empty() && package.has(styles_part)) {
    std::vector<std::pair<std::uint16_t, NumberKind>> custom;
    std::vector<std::uint16_t> formats;
    bool in_cell_formats = false;
    auto s = read_records(package, styles_part, [&](std::uint32_t type, std::string_view bytes) -> Step {
      Body body(bytes);
      if (type == kNumberFormat) {
        std::uint16_t id = 0;
        std::string code;
        if (!body.u16(id) || !body.wide_string(code)) return damaged("format");
        custom.emplace_back(id, format_code_kind(code));
      } else if (type == kBeginCellFormats) {
        in_cell_formats = true;
      } else if (type == kEndCellFormats) {
        // Cell format records also occur outside this section, for named styles. Counting those
        // would shift every index that cells hold.
        in_cell_formats = false;
      } else if (type == kCellFormat && in_cell_formats) {
        std::uint16_t parent = 0, id = 0;
        if (!body.u16(parent) || !body.u16(id)) return damaged("format");
        formats.push_back(id);
      }
      return {};
    });
    if (!s) return Fail(s.error());
    // Resolved only after the whole part is read, so the order of its sections does not matter. A
    // custom code overrides the built-in meaning of the same id, and the last one wins among
    // duplicates.
    for (std::uint16_t id : formats) {
      NumberKind kind = builtin_format_kind(id);
      for (const auto& [cid, ckind] : custom) {
        if (cid == id) kind = ckind;
      }
      styles.push_back(kind);
    }
  }
  // The package is moved into the workbook here, so every read through the local `package` has to
  // come before this.
  return std::make_unique<XlsbWorkbook>(std::move(package), std::move(sheets), date1904, std::move(strings),
                                        std::move(styles));
}

}  // namespace quillmark::core::import::workbook
