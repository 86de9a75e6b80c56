// The trader's card changes: what each checks before writing, and which fields of the one
// row per trade or day each keeps.
#include "core/showcase/card_edits.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "core/model.h"
#include "core/showcase/store.h"
#include "core/sql.h"
#include "fixtures.h"
#include "testing/memory_db.h"
#include "testing/tz_guard.h"
#include "testing/workspace.h"

namespace quillmark::core::showcase {
namespace {

namespace bj = boost::json;
using fixtures::error_of;
using fixtures::value_of;
using testing::trade;
using testing::ymd;

// Exercises the writes behind the showcase cards: adding trade and day cards, changing them and
// removing them, all against an in-memory workspace. The fixture stores a winning and a losing
// trade, the tests call the writers, and row() reads the stored card back as one string, so a
// single comparison covers its kind, note, flags and creation time. A refusal comes back as its
// message, an accepted write as "(ok)". The fixed clock starts at noon on 1 March 2025 and is
// moved by hand, which shows whether a write kept the old creation time.
TimePoint at(int day) { return std::chrono::sys_days{ymd(2025, 3, day)} + std::chrono::hours{12}; }

class CardEdits : public ::testing::Test {
 protected:
  // The win goes in first and the loss second, so rows_[0] and rows_[1] stand for them in the
  // tests. Each row id has to be read straight after its own insert, because the next insert
  // replaces it.
  void SetUp() override {
    for (const Trade& t : {trade("2025-02-03", 50, 0), trade("2025-02-04", -20, 0)}) {
      ASSERT_TRUE(insert_trade(db_, t));
      rows_.push_back(db_.last_insert_rowid());
    }
  }
  // id|kind|reference|settings|note|pinned|auto|removed|created of the card, or "(none)".
  std::string row(std::string_view id) {
    // The flags print as three digits, so 100 is a pinned card that is neither automatic nor
    // removed. A removed card still has its row and ends in 001; "(none)" means that no row
    // exists.
    auto card = value_of(get_showcase_card(db_, id));
    if (!card) return "(none)";
    return card->kind + "|" + card->reference + "|" + json::to_string(card->settings) + "|" + card->note + "|" +
           std::to_string(card->pinned) + std::to_string(card->automatic) + std::to_string(card->removed) + "|" +
           card->created;
  }
  std::string add(std::int64_t row, std::string_view kind, std::optional<std::string_view> note = std::nullopt,
                  const bj::value& settings = bj::object{{"unit", "r"}}) {
    return error_of(add_trade_card(db_, row, kind, settings, note, clock_));
  }

  Database db_ = fixtures::memory_workspace();
  FixedClock clock_{at(1)};
  TzGuard tz_{"UTC"};
  std::vector<std::int64_t> rows_;
};

TEST_F(CardEdits, TradeCardsAreCheckedInOrderAndRefusalsWriteNothing) {
  const std::int64_t win = rows_[0], loss = rows_[1];
  // The sum of both row ids plus one is larger than either, so it names no stored trade.
  EXPECT_EQ(add(win + loss + 1, "Trade"), "This trade no longer exists");
  EXPECT_EQ(add(win, "lesson"), "Only losing trades can be saved as a Lesson");
  EXPECT_EQ(add(loss, "Trade"), "Choose a trade or a lesson card");
  EXPECT_EQ(add(loss, "lesson", std::string(501, 'x')), "Keep the note under 500 characters");
  // Neither the bad kind nor the long note left a row behind for the losing trade.
  EXPECT_EQ(row("trade-" + std::to_string(loss)), "(none)");

  // 500 characters of two bytes each pass; the note is trimmed for a lesson only.
  std::string wide;
  // The note comes to 1000 bytes but 500 characters, so it passes only if the limit counts
  // characters.
  for (int i = 0; i < 500; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(add(loss, "lesson", wide), "(ok)");
  EXPECT_EQ(add(loss, "lesson", "  wait  "), "(ok)");
  EXPECT_EQ(row("trade-" + std::to_string(loss)),
            "lesson|" + std::to_string(loss) + R"(|{"unit":"r"}|wait|000|2025-03-01T12:00:00+00:00)");
  EXPECT_EQ(add(win, "trade", "a note"), "(ok)");
  // The trade card was accepted with a note, yet its note field is empty: the text is dropped, not
  // refused.
  EXPECT_EQ(row("trade-" + std::to_string(win)),
            "trade|" + std::to_string(win) + R"(|{"unit":"r"}||000|2025-03-01T12:00:00+00:00)");
}

TEST_F(CardEdits, ATradeCardTurnedIntoALessonKeepsItsPinAndPlace) {
  const std::string id = "trade-" + std::to_string(rows_[1]);
  ASSERT_EQ(add(rows_[1], "trade"), "(ok)");
  ASSERT_TRUE(update_card(db_, id, true, std::nullopt, nullptr));
  clock_.set(at(2));
  // A JSON null is a settings value like any other and is stored as null. That differs from the
  // null pointer given to update_card, which leaves the settings alone.
  ASSERT_EQ(add(rows_[1], "lesson", "cut it", bj::value(nullptr)), "(ok)");
  // The clock stood at 2 March, but the card keeps its pin and its creation time of 1 March; kind,
  // settings and note are the new ones.
  EXPECT_EQ(row(id), "lesson|" + std::to_string(rows_[1]) + "|null|cut it|100|2025-03-01T12:00:00+00:00");

  // A removed card comes back as the trader's own, dated now and unpinned.
  ASSERT_TRUE(remove_card(db_, id));
  clock_.set(at(3));
  ASSERT_EQ(add(rows_[1], "trade"), "(ok)");
  EXPECT_EQ(row(id), "trade|" + std::to_string(rows_[1]) + R"(|{"unit":"r"}||000|2025-03-03T12:00:00+00:00)");
}

TEST_F(CardEdits, DayCardsNeedARealDayWithTradesAndComeBackAsTheyWere) {
  EXPECT_EQ(error_of(add_day_card(db_, "2025-02-30", clock_)), "Invalid daily period: 2025-02-30");
  EXPECT_EQ(error_of(add_day_card(db_, "2025-02-05", clock_)), "This day has no trades to put on a card");
  ASSERT_TRUE(add_day_card(db_, "2025-2-3", clock_));  // read as the day it names
  const std::string id = "daily-results-2025-02-03";
  EXPECT_EQ(row(id), R"(daily|2025-02-03|{"hideMoney":false}||000|2025-03-01T12:00:00+00:00)");

  bj::value settings = bj::object{{"hideMoney", true}};
  ASSERT_TRUE(update_card(db_, id, true, "  proud  ", &settings));
  ASSERT_TRUE(remove_card(db_, id));
  clock_.set(at(4));
  ASSERT_TRUE(add_day_card(db_, "2025-02-03", clock_));
  // Unlike a trade card, a day card that is added again keeps its settings, trimmed note and first
  // creation time, although the clock is at 4 March. Only the pin is lost, because removing took
  // it off.
  EXPECT_EQ(row(id), R"(daily|2025-02-03|{"hideMoney":true}|proud|000|2025-03-01T12:00:00+00:00)");
}

TEST_F(CardEdits, UpdatesKeepWhatIsNotGivenAndRemovingUnpins) {
  ASSERT_TRUE(add_day_card(db_, "2025-02-03", clock_));
  const std::string id = "daily-results-2025-02-03";
  ASSERT_TRUE(update_card(db_, id, std::nullopt, "first", nullptr));
  ASSERT_TRUE(update_card(db_, id, true, std::nullopt, nullptr));
  EXPECT_EQ(row(id), R"(daily|2025-02-03|{"hideMoney":false}|first|100|2025-03-01T12:00:00+00:00)");
  // An empty note clears the stored one, while nullopt leaves it as it was.
  ASSERT_TRUE(update_card(db_, id, std::nullopt, "", nullptr));
  EXPECT_EQ(row(id), R"(daily|2025-02-03|{"hideMoney":false}||100|2025-03-01T12:00:00+00:00)");
  EXPECT_EQ(error_of(update_card(db_, id, std::nullopt, std::string(501, 'n'), nullptr)),
            "Keep the note under 500 characters");

  ASSERT_TRUE(remove_card(db_, id));
  EXPECT_EQ(row(id), R"(daily|2025-02-03|{"hideMoney":false}||001|2025-03-01T12:00:00+00:00)");
  // Removing marks the row and does not delete it, so a second removal still finds the card and
  // succeeds. An id that was never stored is refused.
  EXPECT_EQ(error_of(remove_card(db_, id)), "(ok)");
  EXPECT_EQ(error_of(remove_card(db_, "daily-results-1999-01-01")), "This card is no longer in your Showcase");
  // The row still exists, but a removed card can't be changed until it is added again.
  EXPECT_EQ(error_of(update_card(db_, id, true, std::nullopt, nullptr)), "This card is no longer in your Showcase");
  EXPECT_EQ(error_of(update_card(db_, "nope", true, std::nullopt, nullptr)), "This card is no longer in your Showcase");
}

}  // namespace
}  // namespace quillmark::core::showcase
