// The indented writer: the same scalars as the compact writer, laid out one member per line.
#include "core/json/pretty.h"

#include <boost/json.hpp>

#include "core/json.h"

namespace quillmark::core::json {

namespace bj = boost::json;

namespace {

// Breaks the line before the text, not after it, so the output never ends in a newline; depth 2
// gives four spaces.
void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Writes v where the output stands, since the caller has already indented or written the key;
// depth is the level of the line v starts on. Recursion goes as deep as the value nests.
void write_pretty(std::string& out, const bj::value& v, int depth) {
  if (v.is_object()) {
    const auto& o = v.get_object();
    // Without this early return, the closing indent would split an empty object over two lines.
    if (o.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& member : o) {
      if (!first) out += ',';
      first = false;
      indent(out, depth + 1);
      append_string(out, member.key());
      out += ": ";
      write_pretty(out, member.value(), depth + 1);
    }
    // Back at the opening line's depth, so the brace lines up with the line that opened it.
    indent(out, depth);
    out += '}';
  } else if (v.is_array()) {
    const auto& a = v.get_array();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : a) {
      if (!first) out += ',';
      first = false;
      indent(out, depth + 1);
      write_pretty(out, element, depth + 1);
    }
    indent(out, depth);
    out += ']';
  } else {
    append(out, v);
  }
}

}  // namespace

std::string to_pretty_string(const bj::value& v) {
  std::string out;
  write_pretty(out, v, 0);
  return out;
}

}  // namespace quillmark::core::json
