/*
 * Checks parse_rule_time with a table of inputs: accepted text must give the expected time with
 * zero seconds, and refused text must give one fixed validation error.
 */
#include "core/rules/records.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

TEST(RuleTime, HoursAndMinutesOnly) {
  struct Case {
    const char* text;
    std::optional<TimeOfDay> time;
  };
  // One-digit parts are accepted, so "9:5" is 09:05, while seconds, a leading space or a missing
  // colon are refused.
  const Case cases[] = {
      {"09:30", TimeOfDay{9, 30, 0}}, {"00:00", TimeOfDay{0, 0, 0}}, {"23:59", TimeOfDay{23, 59, 0}},
      {"9:5", TimeOfDay{9, 5, 0}},    {"24:00", std::nullopt},       {"09:60", std::nullopt},
      {"09:30:00", std::nullopt},     {"", std::nullopt},            {" 09:30", std::nullopt},
      {"0930", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = parse_rule_time(c.text);
    if (c.time) {
      EXPECT_EQ(t, *c.time) << c.text;
    } else {
      ASSERT_FALSE(t) << c.text;
      EXPECT_EQ(t.error(), CoreError::validation("Time must use HH:MM")) << c.text;
    }
  }
}
