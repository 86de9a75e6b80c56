#include "core/import/preview_siblings.h"

#include <sodium.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace quillmark::core::import {

namespace {

// The texts previewed last, newest at the back. A trader imports one file at a time; a
// few texts cover switching between sheets or files in one sitting.
constexpr std::size_t kTexts = 8;
// Previews kept per text: each changed choice in the review previews again.
constexpr std::size_t kPerText = 64;

struct Family {
  TextDigest digest;
  std::vector<std::string> ids;
};

std::mutex mutex;
std::deque<Family> families;

std::deque<Family>::iterator family_of(std::string_view preview_id) {
  return std::find_if(families.begin(), families.end(), [&](const Family& f) {
    return std::find(f.ids.begin(), f.ids.end(), preview_id) != f.ids.end();
  });
}

}  // namespace

TextDigest digest_text(std::string_view text) {
  TextDigest out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  return out;
}

void note_preview(const TextDigest& digest, std::string preview_id) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(families.begin(), families.end(), [&](const Family& f) { return f.digest == digest; });
  if (it == families.end()) {
    if (families.size() == kTexts) families.pop_front();
    families.push_back({digest, {}});
    it = std::prev(families.end());
  }
  if (it->ids.size() == kPerText) it->ids.erase(it->ids.begin());
  it->ids.push_back(std::move(preview_id));
}

std::vector<std::string> preview_siblings(std::string_view preview_id) {
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  auto it = family_of(preview_id);
  if (it == families.end()) return out;
  for (const auto& id : it->ids)
    if (id != preview_id) out.push_back(id);
  return out;
}

void forget_previews_of(std::string_view preview_id) {
  std::lock_guard lock(mutex);
  if (auto it = family_of(preview_id); it != families.end()) families.erase(it);
}

}  // namespace quillmark::core::import
