// Pretty JSON text for files a person may open (a backup's manifest).
#pragma once

#include <boost/json/fwd.hpp>

#include <string>

namespace quillmark::core::json {

// Two spaces of indentation per level, each member ("key": value) or element on its own
// line, "{}" and "[]" for empty containers, no newline after the closing bracket; strings
// and numbers exactly as the compact writer (core/json.h) writes them.
std::string to_pretty_string(const boost::json::value& v);

}  // namespace quillmark::core::json
