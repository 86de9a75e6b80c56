// Columns of a broker file, found once from its header row by name and read row by row.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/csv_table.h"
#include "core/import/mapping.h"
#include "core/text.h"

namespace quillmark::core::import {

// The first header from the left that, trimmed, equals one of the names with ASCII letters
// compared without regard to case. A column the file lacks reads as an empty cell in every
// row, as does a cell past the end of a short row.
class Column {
 public:
  Column() = default;
  Column(const std::vector<std::string>& headers, std::initializer_list<std::string_view> names)
      : index_(find_header(headers, std::span<const std::string_view>(names.begin(), names.size()))) {}
  explicit Column(std::optional<std::size_t> index) : index_(index) {}

  bool present() const { return index_.has_value(); }
  std::optional<std::size_t> index() const { return index_; }
  // The row's cell, trimmed.
  std::string_view in(const ImportRow& row) const { return index_ ? text::trim(row.cell(*index_)) : std::string_view(); }

 private:
  std::optional<std::size_t> index_;
};

// The first header that, trimmed and with ASCII letters lower-cased, starts with `prefix`
// (given in lower case).
inline Column column_starting_with(const std::vector<std::string>& headers, std::string_view prefix) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (text::ascii_lower(text::trim(headers[i])).starts_with(prefix)) return Column(i);
  }
  return Column();
}

}  // namespace quillmark::core::import
