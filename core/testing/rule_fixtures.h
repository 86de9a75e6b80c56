// Small builders for tests of account rules and the figures that read them.
#pragma once

#include <cstdint>
#include <string>

#include "core/model.h"
#include "core/rules/records.h"
#include "core/wall_clock.h"

namespace quillmark::fixtures {

// A closed trade of `account` with a broker net P&L, entered and closed at the given
// saved times ("" for none), on symbol ES.
core::Trade rule_trade(std::int64_t row, std::string account, double pnl, std::string entry_time,
                       std::string exit_time = "");

// A rule with the given kind, limit and severity in amount units and no windows.
core::Rule make_rule(std::string kind, double limit, std::string severity = "hard");

// A version of `rule` from `from`; a removal when `rule` has an empty kind.
core::RuleVersion rule_version(std::string from, const core::Rule& rule);
core::RuleVersion rule_removal(std::string kind, std::string from);

// The local time of a saved time text; aborts when it does not read.
core::WallClock local_time(const char* text);

}  // namespace quillmark::fixtures
