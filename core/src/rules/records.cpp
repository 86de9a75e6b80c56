/*
 * Swaps whatever error the clock parser gives for the one message that rule saving reports.
 */
#include "core/rules/records.h"

namespace quillmark::core {

Result<TimeOfDay> parse_rule_time(std::string_view text) {
  auto t = parse_time_of_day(text, false);
  if (!t) return invalid("Time must use HH:MM");
  return *t;
}

}  // namespace quillmark::core
