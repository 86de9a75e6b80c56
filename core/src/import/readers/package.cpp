// ZIP packages through libzip, XML parts through expat, both streamed in chunks so a part
// of hundreds of megabytes is never held whole, and both bounded for files from outside.
#include "core/import/readers/package.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/system_libraries.h"

namespace quillmark::core::import::workbook {

// ---- ZIP ---------------------------------------------------------------------------

namespace {

// Both libraries are opened before any package or parser exists (ZipPackage::open,
// read_xml, read_xml_text), so every later call finds them.
const libs::Zip& zip_lib() { return *libs::zip(); }
const libs::Expat& xml_lib() { return *libs::expat(); }

}  // namespace

// Owns the archive. Discarding closes it without writing anything back, and a state that never
// received an archive has nothing to close.
struct ZipPackage::State {
  zip_t* archive = nullptr;
  WorkbookLimits limits;
  // Grows over every read of the package and is not reset, so a part read twice counts twice
  // against the limit.
  std::uint64_t unpacked = 0;
  ~State() {
    if (archive != nullptr) zip_lib().discard(archive);
  }
};

ZipPackage::ZipPackage(std::unique_ptr<State> s) : state_(std::move(s)) {}
// The moves and the destructor are defined here, where State is a complete type, as the unique_ptr
// needs to destroy it.
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

const WorkbookLimits& ZipPackage::limits() const { return state_->limits; }

std::expected<ZipPackage, std::string> ZipPackage::open(std::span<const std::byte> bytes,
                                                        const WorkbookLimits& limits) {
  if (const auto& loaded = libs::zip(); !loaded) return Fail(loaded.error());
  zip_error_t error;
  zip_lib().error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads from `bytes` in place, so the caller must
  // keep them alive as long as the package.
  zip_source_t* source = zip_lib().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    // Copied before error_fini, which releases the message.
    std::string text = zip_lib().error_strerror(&error);
    zip_lib().error_fini(&error);
    return Fail(text);
  }
  zip_t* archive = zip_lib().open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip_lib().error_strerror(&error);
    zip_lib().error_fini(&error);
    // Freed here only because opening failed; once opening succeeds, the archive owns the source.
    zip_lib().source_free(source);
    return Fail("not a ZIP package (" + text + ")");
  }
  zip_lib().error_fini(&error);
  auto state = std::make_unique<State>();
  state->archive = archive;
  state->limits = limits;
  return ZipPackage(std::move(state));
}

bool ZipPackage::has(std::string_view name) const {
  return zip_lib().name_locate(state_->archive, std::string(name).c_str(), 0) >= 0;
}

// Hands the part to the sink in chunks of at most 64 KiB. The same buffer is filled again for the
// next chunk, so the sink must copy what it wants to keep. Every way out of the loop leads to the
// fclose below.
Step ZipPackage::read(std::string_view name, const std::function<Step(std::string_view)>& sink) {
  std::string entry(name);
  zip_int64_t index = zip_lib().name_locate(state_->archive, entry.c_str(), 0);
  if (index < 0) return Fail("the part " + entry + " is missing");
  zip_stat_t stat;
  zip_lib().stat_init(&stat);
  // Refuses on the declared size before unpacking a byte: with a limit of 100 and 60 already used,
  // a part declaring 41 fails. An entry that declares no size goes on to the count in the loop.
  if (zip_lib().stat_index(state_->archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > state_->limits.unpacked_bytes - state_->unpacked) {
    return Fail("the part " + entry + " unpacks to more than the limit of " +
                std::to_string(state_->limits.unpacked_bytes) + " bytes");
  }
  zip_file_t* file = zip_lib().fopen_index(state_->archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    return Fail("the part " + entry + " cannot be opened (" + zip_lib().strerror(state_->archive) + ")");
  }
  std::array<char, 65536> buffer;
  Step result;
  while (true) {
    zip_int64_t n = zip_lib().fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      result = Fail("the part " + entry + " is damaged (" + zip_lib().file_strerror(file) + ")");
      break;
    }
    if (n == 0) break;
    // Counts the bytes really produced, because a declared size may be absent or too small. The
    // chunk that crosses the limit is not passed to the sink.
    state_->unpacked += static_cast<std::uint64_t>(n);
    if (state_->unpacked > state_->limits.unpacked_bytes) {
      result = Fail("the parts unpack to more than the limit of " + std::to_string(state_->limits.unpacked_bytes) +
                    " bytes");
      break;
    }
    result = sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!result) break;
  }
  zip_lib().fclose(file);
  return result;
}

// Holds the whole part in memory, bounded by the package's unpacking limit. On failure the chunks
// gathered so far are dropped.
std::expected<std::string, std::string> ZipPackage::read_all(std::string_view name) {
  std::string out;
  auto r = read(name, [&](std::string_view chunk) -> Step {
    out.append(chunk);
    return {};
  });
  if (!r) return Fail(r.error());
  return out;
}

// ---- XML ---------------------------------------------------------------------------

namespace {

// expat reports names as "namespace\x01local" once namespaces are on.
constexpr char kNamespaceSeparator = '\x01';

// Cuts at the last separator, leaving "table" from a namespaced name and an unqualified name
// unchanged. Handlers therefore match elements whatever prefix the document uses.
std::string_view local_name(const char* name) {
  std::string_view s(name);
  auto at = s.rfind(kNamespaceSeparator);
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

// State shared by the expat callbacks of one parse. `stopped` with an empty `failure` means the
// handler has what it wanted; with text in it, the parse failed. A failure therefore needs a
// message that is not empty.
struct XmlRun {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  std::string failure;
  bool stopped = false;

  void stop(std::string why) {
    // The first reason is kept; a later one would hide the cause.
    if (stopped) return;
    stopped = true;
    failure = std::move(why);
    // XML_FALSE makes the stop final, not a pause. The parse call in progress then returns an
    // error status, which feed has to tell apart from malformed XML.
    xml_lib().stop_parser(parser, XML_FALSE);
  }
  void check(const Step& s) {
    if (!s) {
      stop(s.error());
    } else if (handler->done && !stopped) {
      stopped = true;
      xml_lib().stop_parser(parser, XML_FALSE);
    }
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* run = static_cast<XmlRun*>(data);
  // Expat may still deliver a callback or two after a stop, such as the end of an empty element,
  // and the handler must not see them.
  if (run->stopped) return;
  run->check(run->handler->start(local_name(name), XmlAttributes(attributes)));
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* run = static_cast<XmlRun*>(data);
  if (run->stopped) return;
  run->check(run->handler->end(local_name(name)));
}

void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  auto* run = static_cast<XmlRun*>(data);
  if (run->stopped) return;
  run->check(run->handler->text(std::string_view(s, static_cast<std::size_t>(len))));
}

// Entities are declared inside a document type, so stopping at its start keeps nested entities
// from expanding a small part into a huge text.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlRun*>(data)->stop("a part declares a document type");
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<XmlRun*>(data)->stop("a part declares an entity");
}

// One parser and its run. The handler is held by pointer and must outlive the stream.
class XmlStream {
 public:
  explicit XmlStream(XmlHandler& handler) {
    run_.parser = xml_lib().parser_create_ns(nullptr, kNamespaceSeparator);
    run_.handler = &handler;
    // Expat keeps this address for its callbacks, which is why the stream is neither copied nor
    // moved.
    xml_lib().set_user_data(run_.parser, &run_);
    xml_lib().set_element_handler(run_.parser, on_start, on_end);
    xml_lib().set_character_data_handler(run_.parser, on_text);
    xml_lib().set_start_doctype_decl_handler(run_.parser, on_doctype);
    xml_lib().set_entity_decl_handler(run_.parser, on_entity);
    // No external entity or DTD is ever fetched.
    xml_lib().set_param_entity_parsing(run_.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~XmlStream() { xml_lib().parser_free(run_.parser); }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  Step feed(std::string_view chunk, bool last) {
    // After a stop the parser takes no more input; the outcome already recorded is returned again.
    if (run_.stopped) return finish_early();
    // Feed in pieces that fit expat's int length.
    do {
      // 1u << 30 is 1,073,741,824, which fits a 32-bit int. A text of 3 GiB takes three calls, and
      // only the last may be marked final.
      std::size_t n = std::min<std::size_t>(chunk.size(), 1u << 30);
      bool final_piece = last && n == chunk.size();
      if (xml_lib().parse(run_.parser, chunk.data(), static_cast<int>(n), final_piece ? XML_TRUE : XML_FALSE) ==
          XML_STATUS_ERROR) {
        // A stop asked for by the handler also arrives as an error status, so it is checked before
        // the XML is called malformed.
        if (run_.stopped) return finish_early();
        return Fail(std::string("a part is not well-formed XML (") +
                    xml_lib().error_string(xml_lib().get_error_code(run_.parser)) + " at line " +
                    std::to_string(xml_lib().get_current_line_number(run_.parser)) + ")");
      }
      chunk.remove_prefix(n);
    } while (!chunk.empty());
    // The loop tests its condition at the end, so an empty chunk still makes one parse call;
    // read_xml relies on this to mark the end.
    return {};
  }
  bool stopped() const { return run_.stopped; }

 private:
  Step finish_early() {
    if (!run_.failure.empty()) return Fail(run_.failure);
    return {};
  }
  XmlRun run_;
};

}  // namespace

// The array alternates names and values up to a null name. Only local names are compared, so of
// two attributes that differ just in namespace the first wins. The view points into expat's memory
// and lasts no longer than the callback.
std::optional<std::string_view> XmlAttributes::get(std::string_view name) const {
  for (const char** a = raw_; a != nullptr && *a != nullptr; a += 2) {
    if (local_name(a[0]) == name) return std::string_view(a[1]);
  }
  return std::nullopt;
}

Step read_xml(ZipPackage& package, std::string_view name, XmlHandler& handler) {
  if (const auto& loaded = libs::expat(); !loaded) return Fail(loaded.error());
  XmlStream stream(handler);
  auto r = package.read(name, [&](std::string_view chunk) -> Step {
    // Once the handler is done, the remaining chunks are still unpacked and counted against the
    // limit, but no longer parsed.
    if (stream.stopped()) return {};
    return stream.feed(chunk, false);
  });
  if (!r) return r;
  // Tells expat that the input is over. An empty part or an element left open shows up as an error
  // only here.
  return stream.feed({}, true);
}

Step read_xml_text(std::string_view text, XmlHandler& handler) {
  if (const auto& loaded = libs::expat(); !loaded) return Fail(loaded.error());
  XmlStream stream(handler);
  return stream.feed(text, true);
}

// ---- Relationships -----------------------------------------------------------------

std::string join_package_path(std::string_view folder, std::string_view target) {
  std::string joined;
  // A leading slash counts from the package root, so the folder is ignored. Otherwise the folder
  // must be empty or end in "/", as folder_of returns it.
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    joined = std::string(folder) + std::string(target);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string piece = joined.substr(start, slash - start);
    // "xl/worksheets/" with "../media/a.png" gives "xl/media/a.png". A ".." at the root has
    // nothing to remove and is dropped, so the result never climbs out of the package.
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(std::move(piece));
    }
    start = slash + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

namespace {

// Keeps the slash: "xl/workbook.xml" gives "xl/", and a part at the root gives an empty string.
std::string folder_of(std::string_view part) {
  auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string rels_path_of(std::string_view part) {
  return folder_of(part) + "_rels/" + std::string(part.substr(folder_of(part).size())) + ".rels";
}

class RelationshipHandler : public XmlHandler {
 public:
  explicit RelationshipHandler(std::string folder) : folder_(std::move(folder)) {}
  Step start(std::string_view name, const XmlAttributes& a) override {
    if (name != "Relationship") return {};
    // An external target lies outside the package, and joining it to the folder would produce a
    // false part name.
    if (a.get("TargetMode") == std::optional<std::string_view>("External")) return {};
    auto id = a.get("Id");
    auto type = a.get("Type");
    auto target = a.get("Target");
    // Without an id or a target the entry cannot be followed; a missing type is kept as empty
    // text.
    if (!id || !target) return {};
    list.push_back({std::string(*id), std::string(type.value_or("")), join_package_path(folder_, *target)});
    return {};
  }
  Step end(std::string_view) override { return {}; }
  Step text(std::string_view) override { return {}; }
  std::vector<Relationship> list;

 private:
  std::string folder_;
};

}  // namespace

std::expected<std::vector<Relationship>, std::string> read_relationships(ZipPackage& package,
                                                                         std::string_view part) {
  std::string rels = rels_path_of(part);
  RelationshipHandler handler(folder_of(part));
  // Having no relationships is normal for a part, so the result is an empty list and not a
  // failure.
  if (!package.has(rels)) return handler.list;
  if (auto r = read_xml(package, rels, handler); !r) return Fail(r.error());
  return std::move(handler.list);
}

std::expected<std::string, std::string> main_document(ZipPackage& package) {
  RelationshipHandler handler("");
  if (package.has("_rels/.rels")) {
    if (auto r = read_xml(package, "_rels/.rels", handler); !r) return Fail(r.error());
  }
  for (const auto& rel : handler.list) {
    // Only the end of the type is compared, because the part before it differs between the
    // transitional and strict forms of the format.
    if (rel.type.ends_with("/officeDocument")) return rel.target;
  }
  // Packages written without relationships keep the workbook at its usual place.
  for (const char* usual : {"xl/workbook.xml", "xl/workbook.bin"}) {
    if (package.has(usual)) return std::string(usual);
  }
  return Fail("the package names no workbook part");
}

// ---- Grid --------------------------------------------------------------------------

Step SheetGrid::add(std::uint64_t row, std::uint64_t column, const Cell& cell) {
  // Empty cells are not stored, so they neither count against the cap nor widen the used range.
  if (cell.kind == Cell::Kind::Empty) return {};
  if (entries_.size() >= max_cells_) return Fail("a sheet holds more than " + std::to_string(max_cells_) + " cells");
  if (!entries_.empty()) {
    const Entry& last = entries_.back();
    // Stays true only while positions strictly ascend. Writing the same position twice clears it
    // as well, and finish then sorts.
    if (row < last.row || (row == last.row && column <= last.column)) ordered_ = false;
  }
  entries_.push_back({row, column, cell_text(cell)});
  return {};
}

// Lets a caller check a whole batch before expanding it: with a cap of 100 and 90 entries stored,
// 10 more pass and 11 fail. The min keeps the subtraction from wrapping below zero.
Step SheetGrid::expect(std::uint64_t count) const {
  if (count > max_cells_ - std::min<std::uint64_t>(entries_.size(), max_cells_)) {
    return Fail("a sheet holds more than " + std::to_string(max_cells_) + " cells");
  }
  return {};
}

// Turns the sparse entries into a full rectangle trimmed to the used range, and empties the grid.
// Entries at row 2, column 1 and row 3, column 3 give 2 rows of 3 columns, with the second entry
// at [1][2].
std::expected<SheetRows, std::string> SheetGrid::finish() {
  SheetRows rows;
  if (entries_.empty()) return rows;
  if (!ordered_) {
    // Later cells of the same position replace earlier ones, as a later write would.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
  }
  // In sorted order the first and last entries bound the rows. Columns restart with each row, so
  // their bounds need the loop.
  std::uint64_t first_row = entries_.front().row;
  std::uint64_t last_row = entries_.back().row;
  std::uint64_t first_col = UINT64_MAX;
  std::uint64_t last_col = 0;
  for (const Entry& e : entries_) {
    first_col = std::min(first_col, e.column);
    last_col = std::max(last_col, e.column);
  }
  std::uint64_t height = last_row - first_row + 1;
  std::uint64_t width = last_col - first_col + 1;
  // The sides are tested before the product, which could wrap: 2^32 by 2^32 comes to 0 in 64 bits.
  // Two cells far apart fail here even though few cells are stored.
  if (height > max_cells_ || width > max_cells_ || height * width > max_cells_) {
    return Fail("a sheet's used range spans more than " + std::to_string(max_cells_) + " cells");
  }
  rows.resize(height);
  for (auto& r : rows) r.resize(width);
  // Entries are written in order, so the last one for a position wins.
  for (Entry& e : entries_) rows[e.row - first_row][e.column - first_col] = std::move(e.text);
  entries_.clear();
  entries_.shrink_to_fit();
  return rows;
}

// ---- Number formats ----------------------------------------------------------------

NumberKind builtin_format_kind(std::uint32_t id) {
  // Tested first, because 46 also lies in the range 45 to 47 below.
  if (id == 46) return NumberKind::Duration;  // [h]:mm:ss
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return NumberKind::DateTime;
  return NumberKind::Plain;
}

// Looks for date letters outside literal text: `0.00 "days"` and "General" are plain, "d/m/yyyy"
// is a date and "[h]:mm" a duration.
NumberKind format_code_kind(std::string_view code) {
  bool date = false;
  std::size_t i = 0;
  while (i < code.size()) {
    char c = code[i];
    if (c == '"') {
      auto close = code.find('"', i + 1);
      // An unclosed quote makes the rest literal and ends the scan.
      i = close == std::string_view::npos ? code.size() : close + 1;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {  // the next character is shown as it is
      i += 2;
      continue;
    }
    if (c == '[') {
      auto close = code.find(']', i + 1);
      std::string_view inside = code.substr(i + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                   : close - i - 1);
      if (!inside.empty()) {
        char first = static_cast<char>(inside.front() | 0x20);
        bool elapsed = first == 'h' || first == 'm' || first == 's';
        // All the letters must be the same, so "[mm]" is elapsed time while "[Magenta]" is a
        // color. The OR with 0x20 lower-cases ASCII letters.
        for (char k : inside) elapsed = elapsed && (static_cast<char>(k | 0x20) == first);
        if (elapsed) return NumberKind::Duration;
      }
      i = close == std::string_view::npos ? code.size() : close + 1;
      continue;
    }
    char lower = static_cast<char>(c | 0x20);
    // "m" may mean months or minutes; either makes the number a date or time.
    if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's') date = true;
    ++i;
  }
  return date ? NumberKind::DateTime : NumberKind::Plain;
}

// The number is stored unconverted. The date system travels with it, since the same serial number
// means different days in the 1900 and 1904 systems.
Cell number_cell(double value, NumberKind kind, bool date1904) {
  Cell cell;
  if (kind == NumberKind::Plain) {
    cell.kind = Cell::Kind::Float;
  } else {
    cell.kind = Cell::Kind::DateTime;
    cell.duration = kind == NumberKind::Duration;
    cell.date1904 = date1904;
  }
  cell.number = value;
  return cell;
}

// ---- Text and references -----------------------------------------------------------

namespace {
// Writes one to four bytes by the size of the code point: U+20AC becomes E2 82 AC. Surrogates must
// be dealt with beforehand, as utf16_to_utf8 does.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::string utf16_to_utf8(std::span<const std::byte> units, bool big_endian) {
  std::string out;
  out.reserve(units.size() / 2);
  // An odd byte at the end belongs to no unit and is ignored.
  std::size_t n = units.size() / 2;
  auto unit = [&](std::size_t i) {
    unsigned first = std::to_integer<unsigned>(units[2 * i]);
    unsigned second = std::to_integer<unsigned>(units[2 * i + 1]);
    return static_cast<char16_t>(big_endian ? (first << 8) | second : first | (second << 8));
  };
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra step skips the low
        // half.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner becomes the replacement character; the unit after it is
    // still read by itself.
    if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Returns column before row, both counted from zero: "B3" gives {1, 2} and "$AA$10" gives {26, 9}.
// Letters count from A = 1, so AA is 1 * 26 + 1 = 27 before the final subtraction.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_cell_reference(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t column = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::size_t letters = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    column = column * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    ++i;
    // A fifth letter is refused, which also keeps the column number small.
    if (++letters > 4) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::uint64_t row = 0;
  auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  // The digits must run to the end, so a range such as "A1:B2" is refused, as is row 0.
  if (ec != std::errc() || end != ref.data() + ref.size() || row == 0 || row > (1ULL << 32)) {
    return std::nullopt;
  }
  return std::pair{column - 1, row - 1};
}

PackageWorkbook::PackageWorkbook(ZipPackage package, std::vector<PackageSheet> sheets, bool date1904,
                                 std::vector<std::string> strings, std::vector<NumberKind> styles)
    : package_(std::move(package)),
      date1904_(date1904),
      strings_(std::move(strings)),
      styles_(std::move(styles)),
      sheets_(std::move(sheets)) {
  // Names follow the order of sheets_, so a name's position is the index read_sheets takes.
  for (const auto& s : sheets_) names_.push_back(s.name);
}

Step PackageWorkbook::read_sheets(std::span<const std::size_t> indices, const SheetSink& take) {
  for (std::size_t index : indices) {
    // `at` throws for an index outside the list.
    const PackageSheet& sheet = sheets_.at(index);
    if (sheet.part.empty() || !package_.has(sheet.part)) {
      // A sheet whose part is absent is reported as having no rows, and the others are still read.
      take(index, std::nullopt);
      continue;
    }
    auto rows = read_part(sheet.part);
    // Sheets read before the failure have already reached the sink, so the caller must not take
    // their arrival as success.
    if (!rows) return Fail(rows.error());
    take(index, std::move(*rows));
  }
  return {};
}

}  // namespace quillmark::core::import::workbook
