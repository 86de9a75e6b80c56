// Reading a nullable TEXT column of the goal and recap tables (a suggestion, a removal
// date, a written date, an update time) into an owned optional text.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/sql.h"

namespace quillmark::core::goals {

// The cell as text, or none for NULL; any other storage class fails as Statement::read_text.
inline Result<std::optional<std::string>> read_optional_text(const Statement& row, int index) {
  if (row.column_is_null(index)) return std::optional<std::string>();
  auto text = row.read_text(index);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::string(*text));
}

}  // namespace quillmark::core::goals
