/*
 * Checks what is read from a trade's journal fields: its time of day, whether it counts as
 * journalled and its mindset, along with the wording of tag errors. Most cases fill a few fields
 * of a Trade and call one function on it. Where the fields give no usable answer, the expected
 * value is nullopt.
 */
#include "core/trade_journal.h"

#include <gtest/gtest.h>

#include "core/model.h"

using namespace quillmark::core;

TEST(TradeJournal, TimeOfDay) {
  struct Case {
    const char* entry_time;
    const char* date;
    const char* source;
    std::optional<TimeOfDay> time;
  };
  // The trimmed entry_time is read, and date stands in when it is empty. A fraction, an offset or
  // a bare day gives no time. Exact midnight from manual-net also counts as no time, while one
  // second later, or midnight from broker-net, is kept.
  const Case cases[] = {
      {"2024-03-05 14:30", "", "", TimeOfDay{14, 30, 0}},
      {"2024-03-05T14:30:15", "", "", TimeOfDay{14, 30, 15}},
      {"2024-03-05T14:30:15.250", "", "", std::nullopt},
      {"2024-03-05T14:30:15+01:00", "", "", std::nullopt},
      {"", "2024-03-05", "", std::nullopt},
      {"", "2024-03-05 09:15", "", TimeOfDay{9, 15, 0}},
      {" 2024-03-05 09:15 ", "", "", TimeOfDay{9, 15, 0}},
      {"2024-03-05 00:00:00", "", "manual-net", std::nullopt},
      {"2024-03-05 00:00:00", "", "broker-net", TimeOfDay{0, 0, 0}},
      {"2024-03-05 00:00:01", "", "manual-net", TimeOfDay{0, 0, 1}},
      {"2024-03-05 25:00", "", "", std::nullopt},
      {"2024-03-05\xC3\xA9" "10:00", "", "", std::nullopt},  // byte 11 inside a character
  };
  for (const auto& c : cases) {
    Trade t;
    t.entry_time = c.entry_time;
    t.date = c.date;
    t.pnl_source = c.source;
    EXPECT_EQ(trade_time_of_day(t), c.time) << c.entry_time << "|" << c.date;
  }
}

TEST(TradeJournal, JournalledAndMindset) {
  Trade t;
  EXPECT_FALSE(is_journalled(t));
  // Blank notes, tags, a grade, confluences and an exit reason do not make a trade journalled,
  // even together.
  t.notes = " \t ";
  t.mistakes = {"m1"};
  t.context = {"c"};
  t.setup_grade = "A";
  t.confluences = {"x"};
  t.exit_reason = "r";
  EXPECT_FALSE(is_journalled(t));
  for (std::string Trade::*answered : {&Trade::plan_followed, &Trade::mindset, &Trade::execution, &Trade::emotional_state}) {
    Trade j = t;
    j.*answered = std::string(" x ");
    EXPECT_TRUE(is_journalled(j));
  }
  Trade rated = t;
  rated.exit_quality = 1;
  EXPECT_TRUE(is_journalled(rated));
  Trade risk = t;
  // False is an answer too; only an unset value leaves the question open.
  risk.risk_followed = false;
  EXPECT_TRUE(is_journalled(risk));

  struct Case {
    const char* mindset;
    const char* emotion;
    std::optional<std::string_view> result;
  };
  // A recognised mindset wins over the emotion. Otherwise the trimmed emotion is mapped, and case
  // counts in both: Calm is no mindset, so Anxious gives hesitant, and focused in small letters
  // gives nothing.
  const Case cases[] = {
      {"tilted", "Calm", "tilted"}, {"Calm", "Anxious", "hesitant"}, {"", " Focused ", "calm"},
      {"", "focused", std::nullopt}, {"", "FOMO", "impulsive"},      {"", "Overconfident", "impulsive"},
      {"", "Revenge", "tilted"},     {"", "Frustrated", "tilted"},    {"other", "", std::nullopt},
  };
  for (const auto& c : cases) {
    Trade m;
    m.mindset = c.mindset;
    m.emotional_state = c.emotion;
    EXPECT_EQ(trade_mindset(m), c.result) << c.mindset << "|" << c.emotion;
  }
}

TEST(TradeJournal, TagErrorsAndCapitals) {
  EXPECT_EQ(describe_error(tags_not_list_error("mistake")), "Mistake tags must be a list");
  EXPECT_EQ(describe_error(tags_not_list_error("market condition")), "Market condition tags must be a list");
  EXPECT_EQ(tags_not_list_error("mistake").kind, ErrorKind::Validation);
  // Upper-casing uses the full Unicode mapping, so a single sharp s becomes two letters.
  EXPECT_EQ(capitalize_first("\xC3\x9F" "a"), "SSa");
  EXPECT_EQ(capitalize_first("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(capitalize_first("mistake"), "Mistake");
}
