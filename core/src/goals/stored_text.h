// Reading a nullable TEXT column of the goal and recap tables (a suggestion, a removal
// date, a written date, an update time), or a text-or-null field of a record the page
// sends, into an owned optional text.
#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "core/error.h"
#include "core/json.h"
#include "core/sql.h"

namespace quillmark::core::goals {

// The cell as text, or none for NULL; any other storage class fails as Statement::read_text.
inline Result<std::optional<std::string>> read_optional_text(const Statement& row, int index) {
  if (row.column_is_null(index)) return std::optional<std::string>();
  auto text = row.read_text(index);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::string(*text));
}

// A record field that is a text or null: the text into `slot`, null clearing it; any
// other value is refused with the reader's text ("invalid type: ..., expected a string").
inline std::optional<std::string> read_optional_text(const boost::json::value& v, std::optional<std::string>& slot) {
  if (v.is_null()) {
    slot.reset();
    return std::nullopt;
  }
  auto s = json::read_string(v);
  if (!s) return std::move(s.error());
  slot = std::move(*s);
  return std::nullopt;
}

}  // namespace quillmark::core::goals
