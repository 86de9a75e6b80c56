// How a trade's mistakes are counted: once per distinct tag id. Edits drop repeated ids,
// but trades saved before that may list one id twice, and a trade that repeated a mistake
// tag still made that mistake once; every mistake count and cost goes through here.
#pragma once

#include <string_view>
#include <vector>

#include "core/trade.h"

namespace quillmark::core::mistakes {

// The trade's mistake tag ids without repeats (ids compare as exact bytes), in the order
// of their first entry. Views into the trade, which must outlive them.
std::vector<std::string_view> distinct_mistake_ids(const Trade& trade);

}  // namespace quillmark::core::mistakes
