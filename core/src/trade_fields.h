// Internal to the trade model: the readable fields of the Trade record in record order,
// each with its JSON key and the member that holds it. The member's type is the field's
// value type, which decides how it is read, written and stored.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "core/trade.h"

namespace quillmark::core::trade_fields {

using Member = std::variant<std::int64_t Trade::*, std::string Trade::*, double Trade::*, std::optional<double> Trade::*,
                            std::optional<bool> Trade::*, std::vector<std::string> Trade::*,
                            json::SharedValue Trade::*, std::optional<std::string> Trade::*>;

struct Field {
  std::string_view key;
  Member member;
};

// The readable fields in record order: rowIndex .. setupGrade.
inline const std::array<Field, 46> kFields{{
    {"rowIndex", &Trade::row_index},
    {"tradeId", &Trade::trade_id},
    {"date", &Trade::date},
    {"symbol", &Trade::symbol},
    {"side", &Trade::side},
    {"qty", &Trade::qty},
    {"entry", &Trade::entry},
    {"exit", &Trade::exit},
    {"fees", &Trade::fees},
    {"netPnl", &Trade::net_pnl},
    {"setup", &Trade::setup},
    {"notes", &Trade::notes},
    {"emotionalState", &Trade::emotional_state},
    {"thesis", &Trade::thesis},
    {"entryThesis", &Trade::entry_thesis},
    {"exitThesis", &Trade::exit_thesis},
    {"execution", &Trade::execution},
    {"entryQuality", &Trade::entry_quality},
    {"exitQuality", &Trade::exit_quality},
    {"riskFollowed", &Trade::risk_followed},
    {"confluences", &Trade::confluences},
    {"importBatch", &Trade::import_batch},
    {"account", &Trade::account},
    {"entryTime", &Trade::entry_time},
    {"exitTime", &Trade::exit_time},
    {"symbolRaw", &Trade::symbol_raw},
    {"multiplier", &Trade::multiplier},
    {"currency", &Trade::currency},
    {"grossPnl", &Trade::gross_pnl},
    {"commission", &Trade::commission},
    {"swap", &Trade::swap},
    {"ticket", &Trade::ticket},
    {"session", &Trade::session},
    {"flags", &Trade::flags},
    {"pnlSource", &Trade::pnl_source},
    {"fills", &Trade::fills},
    {"screenshot", &Trade::screenshot},
    {"planFollowed", &Trade::plan_followed},
    {"mistakes", &Trade::mistakes},
    {"mindset", &Trade::mindset},
    {"initialStop", &Trade::initial_stop},
    {"target", &Trade::target},
    {"exitReason", &Trade::exit_reason},
    {"context", &Trade::context},
    {"outcomeOverride", &Trade::outcome_override},
    {"setupGrade", &Trade::setup_grade},
}};

inline constexpr std::size_t kTradeIdField = 1;
inline constexpr std::size_t kQtyField = 5;

// The field with exactly this key (no aliases), or nothing.
inline std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].key == key) return i;
  return std::nullopt;
}

}  // namespace quillmark::core::trade_fields
