// Equality of two short texts (symbols, setups, sides, day keys, accounts) compared in place,
// byte by byte: in loops over many trades this is cheaper than a call into the C library
// for a handful of bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::core::metrics {

inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// A short list of texts met and what each stands for (its group, its row), searched in place
// before a map: a trader's trades hold few setups, symbols and sides. It keeps the first
// `Most` texts; the caller looks up the rest elsewhere.
template <class Value, std::size_t Most>
class ShortTextList {
 public:
  // What `text` stands for, or null when it is not in the list.
  const Value* find(std::string_view text) const {
    for (const auto& [known, value] : list_)
      if (same_text(known, text)) return &value;
    return nullptr;
  }
  bool full() const { return list_.size() >= Most; }
  // Keeps `value` for `text` while there is room; nothing once the list is full.
  void remember(std::string_view text, Value value) {
    if (!full()) list_.emplace_back(text, std::move(value));
  }

 private:
  std::vector<std::pair<std::string_view, Value>> list_;
};

}  // namespace quillmark::core::metrics
