// Equality of two short texts (symbols, setups, sides, day keys, accounts) compared in place,
// byte by byte: in loops over many trades this is cheaper than a call into the C library
// for a handful of bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmark::core::metrics {

inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace quillmark::core::metrics
