#include "core/mistakes/distinct_ids.h"

#include <algorithm>

namespace quillmark::core::mistakes {

std::vector<std::string_view> distinct_mistake_ids(const Trade& trade) {
  std::vector<std::string_view> ids;
  ids.reserve(trade.mistakes.size());
  // A trade lists a handful of mistakes at most: a scan beats a set.
  for (const std::string& id : trade.mistakes)
    if (std::find(ids.begin(), ids.end(), std::string_view(id)) == ids.end()) ids.push_back(id);
  return ids;
}

}  // namespace quillmark::core::mistakes
