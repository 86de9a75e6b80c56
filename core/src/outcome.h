// Win, loss or breakeven: the outcome every figure sorts a trade into (decided in pnl).
#pragma once

#include <string_view>

namespace quillmark::core {

// The outcome of a trade. A trade whose P&L cannot be resolved has none.
enum class Outcome { Win, Breakeven, Loss };

// "win", "breakeven", "loss".
std::string_view outcome_label(Outcome o);

}  // namespace quillmark::core
