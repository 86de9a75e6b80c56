// What the workbook readers share: a ZIP package read from memory under one budget of
// unpacked bytes, a streaming XML reader that refuses document type declarations, the
// grid that turns cells into a sheet's used range, and the number formats that make a
// number a date. Only the readers include this header; the libraries stay in the .cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/import/readers/workbook.h"

namespace quillmark::core::import::workbook {

using Fail = std::unexpected<std::string>;
using Step = std::expected<void, std::string>;

// A ZIP container opened in place over bytes that outlive it. Every entry read counts its
// unpacked bytes against the one budget of the package.
class ZipPackage {
 public:
  static std::expected<ZipPackage, std::string> open(std::span<const std::byte> bytes, const WorkbookLimits& limits);
  const WorkbookLimits& limits() const;
  ZipPackage(ZipPackage&&) noexcept;
  ZipPackage& operator=(ZipPackage&&) noexcept;
  ~ZipPackage();

  bool has(std::string_view name) const;
  // Streams the entry's bytes to `sink` in chunks. Fails when the entry is missing or
  // damaged, when the budget is spent, or with the sink's own failure.
  Step read(std::string_view name, const std::function<Step(std::string_view)>& sink);
  // The whole entry as text (for the small parts: relationships, workbook, styles).
  std::expected<std::string, std::string> read_all(std::string_view name);

 private:
  struct State;
  explicit ZipPackage(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// One XML element's attributes by local name (namespaces dropped).
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** raw) : raw_(raw) {}
  std::optional<std::string_view> get(std::string_view local_name) const;

 private:
  const char** raw_;
};

// Receives the events of a streamed XML part. Element names are local names (the part
// after any namespace). A handler stops the read by returning a failure text.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual Step start(std::string_view name, const XmlAttributes& attributes) = 0;
  virtual Step end(std::string_view name) = 0;
  virtual Step text(std::string_view chars) = 0;
  // When true after an event, the read ends early without failure.
  bool done = false;
};

// Streams one XML entry of the package through `handler`. A document type or entity
// declaration fails the read.
Step read_xml(ZipPackage& package, std::string_view name, XmlHandler& handler);
Step read_xml_text(std::string_view text, XmlHandler& handler);

// Relationships of a package part ("xl/_rels/workbook.xml.rels"): id to target path,
// resolved against the folder of the part they belong to.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};
std::expected<std::vector<Relationship>, std::string> read_relationships(ZipPackage& package,
                                                                         std::string_view part);
// The path of the package's main document (the officeDocument relationship of the root).
std::expected<std::string, std::string> main_document(ZipPackage& package);

// Collects a sheet's cells, given in any order, and yields its used range: the rows from
// the first to the last row holding a cell, each as wide as the first to the last column
// holding one. Every cell is turned into text when it is added.
class SheetGrid {
 public:
  explicit SheetGrid(std::uint64_t max_cells) : max_cells_(max_cells) {}
  Step add(std::uint64_t row, std::uint64_t column, const Cell& cell);
  // Fails at once when `count` more cells would pass the cap, before any is made.
  Step expect(std::uint64_t count) const;
  std::expected<SheetRows, std::string> finish();

 private:
  struct Entry {
    std::uint64_t row;
    std::uint64_t column;
    std::string text;
  };
  std::uint64_t max_cells_;
  std::vector<Entry> entries_;
  bool ordered_ = true;
};

// How a number cell reads under its style: a plain number, a date-time or an elapsed time.
enum class NumberKind { Plain, DateTime, Duration };

// A sheet of a ZIP workbook: its name and the part holding its cells (empty when the
// workbook points to no part for it).
struct PackageSheet {
  std::string name;
  std::string part;
};

// What XLSX and XLSB workbooks share: the package, the sheets in workbook order, the date
// system, the shared strings and the number kind of every cell style. A subclass reads
// the cells of one sheet's part; a sheet whose part is missing is handed on as nothing.
class PackageWorkbook : public Workbook {
 public:
  PackageWorkbook(ZipPackage package, std::vector<PackageSheet> sheets, bool date1904, std::vector<std::string> strings,
                  std::vector<NumberKind> styles);
  const std::vector<std::string>& sheet_names() const override { return names_; }
  Step read_sheets(std::span<const std::size_t> indices, const SheetSink& take) override;

 protected:
  virtual std::expected<SheetRows, std::string> read_part(const std::string& part) = 0;

  ZipPackage package_;
  bool date1904_;
  std::vector<std::string> strings_;
  std::vector<NumberKind> styles_;

 private:
  std::vector<PackageSheet> sheets_;
  std::vector<std::string> names_;
};

// Number formats: whether a number shown with a format is a date-time, and whether that
// date-time is an elapsed time ([h], [m] or [s]).
NumberKind builtin_format_kind(std::uint32_t id);
NumberKind format_code_kind(std::string_view code);

// A number cell under the style's format: a date-time serial or a plain number.
Cell number_cell(double value, NumberKind kind, bool date1904);

// UTF-16 code units (pairs of bytes, a last odd byte ignored) as UTF-8; surrogate pairs
// combine and an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::span<const std::byte> units, bool big_endian);

// "A1" style references: column and row from 0; nothing when the text is no reference.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_cell_reference(std::string_view ref);

// Relative path inside a package, joined to a folder ("xl/") with "." and ".." resolved;
// a target beginning with "/" is from the package root.
std::string join_package_path(std::string_view folder, std::string_view target);

}  // namespace quillmark::core::import::workbook
