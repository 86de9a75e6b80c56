/*
 * Pins the JSON forms of rules, versions, settings and violations down to key order and number
 * format. Rules are read in two ways, straight from text and from an already parsed value, and
 * both must give equal rules; refusals differ only in that the text reader adds a position. The
 * violation test also covers how a violation gets its link day before it is written out.
 */
#include "core/rules/json_forms.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "core/model.h"

namespace bj = boost::json;
using namespace quillmark::core;

namespace {

// A rule that was read when a refusal was expected shows up as "(ok)" in the failed comparison.
std::string error_of(const Result<Rule>& r) { return r ? std::string("(ok)") : describe_error(r.error()); }

// The fixed parts (amount, no mode, zero buffer) equal the reader's defaults, so a case names only
// what its text sets.
Rule rule_of(std::string kind, double limit, std::string severity = "hard", std::vector<TimeWindow> windows = {}) {
  return Rule{std::move(kind), limit, "amount", std::move(severity), "", std::move(windows), 0};
}

}  // namespace

TEST(RuleJson, EmptyObjectTakesTheDefaultsAndRoundTrips) {
  // Blanks around the object are accepted, unlike other trailing text, which is refused further
  // down.
  auto rule = rule_from_json(" {} ");
  ASSERT_TRUE(rule) << error_of(rule);
  std::string text = rule_to_json(*rule);
  EXPECT_EQ(text, R"({"kind":"","limit":0.0,"unit":"amount","severity":"hard","mode":"","windows":[],"buffer":0.0})");
  EXPECT_EQ(rule_from_json(text), rule);

  // Two windows show that their order survives the round trip; the first runs over midnight and is
  // kept as written.
  Rule full{"tradingHours", 1, "amount", "soft", "", {{"22:00", "02:00"}, {"09:30", "11:00"}}, 0};
  EXPECT_EQ(rule_to_json(full),
            R"({"kind":"tradingHours","limit":1.0,"unit":"amount","severity":"soft","mode":"","windows":)"
            R"([{"start":"22:00","end":"02:00"},{"start":"09:30","end":"11:00"}],"buffer":0.0})");
  EXPECT_EQ(rule_from_json(rule_to_json(full)), full);
}

TEST(RuleJson, ReadsObjectsAndArrays) {
  struct Case {
    const char* text;
    Rule rule;
  };
  // An array gives the fields by position: kind, limit, unit, severity, mode, windows, buffer. A
  // short one leaves the rest at their defaults. Windows may mix objects and pairs, and unknown
  // keys are skipped, even when repeated.
  const Case cases[] = {
      {R"({"kind":"x","limit":3,"extra":[1]})", rule_of("x", 3.0)},
      {R"(["dailyLossLimit",500])", rule_of("dailyLossLimit", 500)},
      {R"(["maxDrawdown",5,"percent","soft","static",[],250.5])",
       Rule{"maxDrawdown", 5, "percent", "soft", "static", {}, 250.5}},
      {R"({"windows":[{"start":"09:30","end":"16:00","effectiveFrom":"2024-01-01"},["22:00","02:00"]]})",
       rule_of("", 0, "hard", {{"09:30", "16:00"}, {"22:00", "02:00"}})},
      {R"({"unknown":1,"unknown":2,"severity":"goal"})", rule_of("", 0, "goal")},
  };
  for (const auto& c : cases) {
    auto r = rule_from_json(c.text);
    ASSERT_TRUE(r) << c.text << ": " << error_of(r);
    EXPECT_EQ(*r, c.rule) << c.text;
    // The same text through the parsed value must give the same rule.
    auto v = json::parse(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(rule_from_value(*v), c.rule) << c.text;
  }
}

TEST(RuleJson, RefusesWithTheReadersMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Messages are compared whole, column included. The column is mostly the last character read: in
  // the first case null fills columns 10 to 13, so 13 is reported, and a repeated key is refused
  // at the end of its second name, before its value. Eight array elements are one more than a rule
  // has fields.
  const Case cases[] = {
      {R"({"limit":null})", "Invalid data: invalid type: null, expected f64 at line 1 column 13"},
      {R"({"limit":"5"})", "Invalid data: invalid type: string \"5\", expected f64 at line 1 column 12"},
      {R"({"kind":"a","kind":"b"})", "Invalid data: duplicate field `kind` at line 1 column 18"},
      {R"({"windows":[{"start":"09:30"}]})", "Invalid data: missing field `end` at line 1 column 29"},
      {R"({"windows":["09:30"]})", "Invalid data: invalid type: string \"09:30\", expected struct TimeWindow at line 1 column 19"},
      {R"({"windows":[["09:30"]]})", "Invalid data: invalid length 1, expected struct TimeWindow with 2 elements at line 1 column 21"},
      {R"({"kind":5})", "Invalid data: invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({} x)", "Invalid data: trailing characters at line 1 column 4"},
      {R"("dailyLossLimit")", "Invalid data: invalid type: string \"dailyLossLimit\", expected struct Rule at line 1 column 16"},
      {R"(["a",1,"amount","hard","",[],0,9])", "Invalid data: invalid length 8, expected fewer elements in array at line 1 column 33"},
      {"", "Invalid data: EOF while parsing a value at line 1 column 0"},
      {R"({"windows":[{"start":"09:30","start":"10:00","end":"11:00"}]})",
       "Invalid data: duplicate field `start` at line 1 column 36"},
      {R"({"windows":{"start":"09:30"}})", "Invalid data: invalid type: map, expected a sequence at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(rule_from_json(c.text)), c.message) << c.text;

  // A command argument: the same refusals, without a position.
  json::RepeatedKeys repeated;
  // A parsed object holds each key once, so the parser notes repeats on the side and
  // rule_from_value needs that record to refuse them. Here the second window repeats `end`.
  auto v = json::parse_text(R"({"kind":"a","windows":[["09:30","10:00"],{"end":"1","start":"2","end":"3"}]})", repeated);
  ASSERT_TRUE(v);
  EXPECT_EQ(error_of(rule_from_value(*v, &repeated)), "Invalid data: duplicate field `end`");
  EXPECT_EQ(error_of(rule_from_value(bj::value(5))), "Invalid data: invalid type: integer `5`, expected struct Rule");
}

TEST(RuleJson, NonFiniteNumbersAreWrittenAsNull) {
  // JSON has no NaN or infinity, so both are written as null. The form is one-way: the reader
  // refuses a null limit.
  Rule r = rule_of("maxDrawdown", std::nan(""));
  r.buffer = INFINITY;
  EXPECT_EQ(rule_to_json(r),
            R"({"kind":"maxDrawdown","limit":null,"unit":"amount","severity":"hard","mode":"","windows":[],"buffer":null})");
}

TEST(RuleJson, VersionsAndSettings) {
  // A version without a definition is written with an explicit null, so the key is present either
  // way.
  std::vector<RuleVersion> versions{{"dailyLossLimit", "0000-01-01", rule_of("dailyLossLimit", 500)},
                                    {"dailyLossLimit", "2024-04-01", std::nullopt}};
  EXPECT_EQ(json::to_string(rule_versions_to_value(versions)),
            R"([{"kind":"dailyLossLimit","effectiveFrom":"0000-01-01","definition":{"kind":"dailyLossLimit",)"
            R"("limit":500.0,"unit":"amount","severity":"hard","mode":"","windows":[],"buffer":0.0}},)"
            R"({"kind":"dailyLossLimit","effectiveFrom":"2024-04-01","definition":null}])");
  // Default settings are written in full, with midnight as the start of the trading day.
  EXPECT_EQ(json::to_string(rule_settings_to_value(AccountRuleSettings{})),
            R"({"tradingDayStart":"00:00","stage":"none","resetFrom":""})");
}

TEST(RuleViolations, PushedOnlyWhenBrokenWithTheirLinkDay) {
  Rule rule = rule_of("maxLossPerTrade", 100, "soft");
  struct Case {
    const char* day;
    const char* entry_time;
    const char* date;
    const char* link;
  };
  // The link day is the trade's own day if set, else the date of its entry time, else the first
  // ten characters of its date. In the second case the entry time's 5th wins over the date's 4th.
  // A shorter date such as "03/2024" is taken whole, and in the last case a cut after ten bytes
  // would split the é.
  const Case cases[] = {
      {"2024-03-06", "2024-03-05 18:30:00", "2024-03-05", "2024-03-06"},
      {"", "2024-03-05 18:30:00", "2024-03-04", "2024-03-05"},
      {"", "", "2024-03-04 10:00", "2024-03-04"},
      {"", "", "03/2024", "03/2024"},
      {"", "", "2024-03-0\u00e9x", "2024-03-0\u00e9"},  // ten characters, not bytes
  };
  for (const auto& c : cases) {
    Trade t;
    t.row_index = 7;
    t.symbol = "NQ";
    t.day = c.day;
    t.entry_time = c.entry_time;
    t.date = c.date;
    std::vector<RuleViolation> out;
    // The flag alone decides: the same call adds nothing with false and one violation with true.
    push_rule_violation(out, rule, t, "2024-03-05", false, -150, -100);
    EXPECT_TRUE(out.empty());
    push_rule_violation(out, rule, t, "2024-03-05", true, -150, -100);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].link_date, c.link) << c.date;
  }

  Trade t;
  t.row_index = 3;
  t.symbol = "ES";
  t.day = "2024-03-05";
  std::vector<RuleViolation> out;
  // The value may be a number or a text, here a clock time for trading hours. Numbers that aren't
  // finite become null as in rules, and the whole limit 0 is written as 0.0.
  push_rule_violation(out, rule, t, "2024-03-05", true, std::nan(""), -INFINITY);
  push_rule_violation(out, rule_of("tradingHours", 0), t, "2024-03-05", true, std::string("02:00"), 0);
  EXPECT_EQ(json::to_string(rule_violation_to_value(out[0])),
            R"({"date":"2024-03-05","linkDate":"2024-03-05","kind":"maxLossPerTrade","severity":"soft",)"
            R"("rowIndex":3,"value":null,"limit":null,"symbol":"ES"})");
  EXPECT_EQ(json::to_string(rule_violation_to_value(out[1])),
            R"({"date":"2024-03-05","linkDate":"2024-03-05","kind":"tradingHours","severity":"hard",)"
            R"("rowIndex":3,"value":"02:00","limit":0.0,"symbol":"ES"})");
}
