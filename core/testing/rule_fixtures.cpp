/*
 * Fills in trades, rules, rule versions and local times from a few arguments and fixed defaults,
 * checking none of the values except the time text.
 */
#include "testing/rule_fixtures.h"

#include <cstdio>
#include <cstdlib>

namespace quillmark::fixtures {

core::Trade rule_trade(std::int64_t row, std::string account, double pnl, std::string entry_time,
                       std::string exit_time) {
  core::Trade t;
  t.row_index = row;
  t.account = std::move(account);
  t.symbol = "ES";
  t.side = "Long";
  t.net_pnl = pnl;
  // Copied first because the next line moves entry_time away; in the other order the date would be
  // lost.
  t.date = entry_time;
  t.entry_time = std::move(entry_time);
  t.exit_time = std::move(exit_time);
  return t;
}

core::Rule make_rule(std::string kind, double limit, std::string severity) {
  return core::Rule{std::move(kind), limit, "amount", std::move(severity), "", {}, 0};
}

core::RuleVersion rule_version(std::string from, const core::Rule& rule) {
  return core::RuleVersion{rule.kind, std::move(from), rule};
}

core::RuleVersion rule_removal(std::string kind, std::string from) {
  // The missing rule marks the removal, so the kind has to be stored beside it.
  return core::RuleVersion{std::move(kind), std::move(from), std::nullopt};
}

core::WallClock local_time(const char* text) {
  auto t = core::parse_saved_datetime(text);
  if (!t) {
    std::fprintf(stderr, "local_time: unreadable time %s\n", text);
    std::abort();
  }
  // Any fraction of a second in the text is dropped here.
  return t->at;
}

}  // namespace quillmark::fixtures
