// The journal day commands as the journal card sends them: a day's session with its
// scores, saving a trade's answers, the live preview, a day's notes and the journal days.
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.h"
#include "desktop_testing/workspace.h"
#include "testing/tz_guard.h"

namespace quillmark::desktop {
namespace {

// Sends the journal commands through the workspace's run() with the clock fixed and the time zone
// held at UTC. add() writes trades straight into the workspace and session() asks for one day's
// session. Replies are compared as exact text or exact fragments, so the order of keys and the way
// numbers are printed are part of what these tests hold in place.
class JournalDayCommandsTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The default clock is a global pointer into this fixture, so TearDown has to clear it before
    // clock_ is destroyed.
    core::set_default_clock(&clock_);
  }
  void TearDown() override { core::set_default_clock(nullptr); }

  std::int64_t add(std::string entry, double pnl, std::string setup = "", std::string account = "A") {
    core::Trade t;
    t.symbol = "ES";
    t.side = "Long";
    t.account = std::move(account);
    t.setup = std::move(setup);
    t.net_pnl = pnl;
    // entry is copied here and moved on the next line; in the other order date would receive a
    // moved-from string. Both fields therefore hold the full timestamp.
    t.date = entry;
    t.entry_time = std::move(entry);
    return insert(t);
  }
  // mindsetOn is a required key, so it is sent with each request. The arguments are pasted in
  // unescaped, which limits them to text without quotes or backslashes.
  std::string session(const std::string& date, const std::string& account = "all") {
    return run("journal_session", R"({"accountId":")" + account + R"(","date":")" + date + R"(","mindsetOn":true})");
  }

  // 2024-03-05 12:00 local (UTC).
  core::FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{12}};
  // Without a fixed zone the local day would depend on the machine: 13 hours ahead of UTC, noon on
  // the 5th is already 01:00 on the 6th.
  TzGuard tz_{"UTC"};
};

TEST_F(JournalDayCommandsTest, AnEmptyDayCarriesItsScores) {
  const std::string reply = session("2024-03-01");
  // rfind with position 0 matches only at the start of the reply, so this pins the opening up to
  // the score window and leaves the scores themselves open.
  EXPECT_EQ(reply.rfind(R"(ok:{"date":"2024-03-01","today":false,"recent":false,"pnl":0.0,"outcome":"breakeven",)"
                        R"("count":0,"journalled":0,"clean":0,"costliestMistake":null,"trades":[],"flags":[],)"
                        R"("scores":{"window":30,)",
                        0),
            0u)
      << reply;
  // The 5th is both today and recent, the 4th is recent only, and the 1st, four days back, was
  // neither in the reply above.
  EXPECT_NE(session("2024-03-05").find(R"("today":true,"recent":true,)"), std::string::npos);
  EXPECT_NE(session("2024-03-04").find(R"("today":false,"recent":true,)"), std::string::npos);
  EXPECT_EQ(run("journal_session", R"({"accountId":"all","date":"2024-03-01"})"),
            "error:invalid args `mindsetOn` for command `journal_session`: command journal_session missing required key "
            "mindsetOn");
}

TEST_F(JournalDayCommandsTest, SavedAnswersShowInTheNextSession) {
  const std::int64_t row = add("2024-03-01 09:30:00", 25);
  add("2024-03-01 10:30:00", -5, "", "B");
  EXPECT_NE(session("2024-03-01").find(R"("journalled":0,"clean":0,)"), std::string::npos);
  // Account B sees just its own trade, while "all" counts both further down.
  EXPECT_NE(session("2024-03-01", "B").find(R"("count":1,)"), std::string::npos);
  const std::string r = std::to_string(row);
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":)" + r + R"(,"data":{"planFollowed":"yes","notes":"Patient"}})"),
            R"(ok:{"success":true})");
  const std::string day = session("2024-03-01");
  // One of the two trades now has answers. A followed plan without mistakes also makes it clean,
  // so both counts go from 0 to 1.
  EXPECT_NE(day.find(R"("count":2,"journalled":1,"clean":1,)"), std::string::npos) << day;
  // The mindset was left unanswered, so the grade stays provisional at 85; the preview test adds a
  // calm mindset and gets a final 100.
  EXPECT_NE(day.find(R"("journalled":true,"plan":"yes","mistakes":[],)"
                     R"("grade":{"level":4,"score":85,"provisional":true,"hint":"Add mindset to lock it in"})"),
            std::string::npos)
      << day;

  // Only the journal's own fields, and nothing of an edit that names another.
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":)" + r + R"(,"data":{"notes":"a","symbol":"X"}})"),
            "error:Field not editable: symbol");
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":)" + r + R"(,"data":{"netPnl":1}})"),
            "error:Field not editable: netPnl");
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":)" + r + R"(,"data":[]})"), "error:Expected a journal object");
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":)" + r + R"(,"data":"notes"})"), "error:Expected a journal object");
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":987654,"data":{"notes":"a"}})"), "error:Trade no longer exists");
  // The plan is checked against fixed values, and a refused one leaves the stored "yes" alone, as
  // the row read below confirms.
  EXPECT_EQ(run("save_trade_journal", R"({"rowIndex":)" + r + R"(,"data":{"planFollowed":"maybe"}})"),
            "error:Plan must be Yes, Partly, No, or unanswered");
  // Locked only after the last run(), because the commands take this same lock.
  auto guard = app_.values().find<AppState>()->lock();
  auto saved = core::read_trade_row(guard->db(), row);
  // Two layers are checked: the read succeeded, and it found a row.
  ASSERT_TRUE(saved && *saved);
  // The refused edit with symbol also carried notes "a"; finding "Patient" shows that none of it
  // was written.
  EXPECT_EQ((*saved)->notes, "Patient");
  EXPECT_EQ((*saved)->symbol, "ES");
  EXPECT_EQ((*saved)->plan_followed, "yes");
}

TEST_F(JournalDayCommandsTest, PreviewGradesTheAnswersAndCountsSimilarTrades) {
  // One loss of 10 and four wins of 20 make the 70.0 expected below. The previewed trade shares
  // the symbol, side and setup but is left out; counting it would give 6 trades and 75.0.
  for (int i = 0; i < 5; ++i) add("2024-03-0" + std::to_string(i + 1) + " 09:30:00", i == 0 ? -10 : 20, "Breakout");
  const std::int64_t row = add("2024-03-08 09:30:00", 5, "Breakout");
  const std::string args = R"({"accountId":"all","rowIndex":)" + std::to_string(row) +
                           R"(,"setup":"Breakout","plan":"yes","mindset":"calm","mistakes":[],"mindsetOn":true})";
  EXPECT_EQ(run("journal_preview", args),
            R"(ok:{"grade":{"level":5,"score":100,"provisional":false,"hint":"Clean execution"},)"
            R"("similar":{"count":5,"wins":4,"losses":1,"breakeven":0,"pnl":70.0,"symbol":"ES","side":"Long",)"
            R"("setup":"Breakout"}})");
  // A row that doesn't exist gives no similar trades instead of an error, and without a plan
  // answer there is no grade, even though a mistake is given.
  EXPECT_EQ(run("journal_preview", R"({"accountId":"all","rowIndex":424242,"setup":"Breakout","plan":"","mindset":"",)"
                                   R"("mistakes":["late"],"mindsetOn":true})"),
            R"(ok:{"grade":{"level":null,"score":null,"provisional":true,)"
            R"("hint":"Answer the plan question to see it"},"similar":null})");
  EXPECT_EQ(run("journal_preview", R"({"accountId":"all","rowIndex":1,"setup":"","plan":"","mindset":"",)"
                                   R"("mistakes":[1],"mindsetOn":true})")
                .rfind("error:invalid args `mistakes` for command `journal_preview`", 0),
            0u);
}

TEST_F(JournalDayCommandsTest, DailyNotesAndTheJournalDays) {
  EXPECT_EQ(run("read_journal"), "ok:[]");
  // The first date has the right shape but names a day that doesn't exist, the second has the
  // wrong separators, and the third is empty.
  for (const char* date : {"2024-02-30", "2024/02/03", ""}) {
    EXPECT_EQ(run("save_daily_journal", R"({"dateKey":")" + std::string(date) +
                                            R"(","dailyNotes":"n","emotionalState":"Calm"})"),
              "error:A valid local YYYY-MM-DD date is required")
        << date;
  }
  EXPECT_EQ(run("save_daily_journal", R"({"dateKey":"2024-03-02","dailyNotes":"Sat out","emotionalState":"Calm"})"),
            R"(ok:{"success":true})");
  // A recap for the 1st, written on that day, so the next save has to update a row that already
  // has a rating and older stamps.
  execute("INSERT INTO recaps(period,period_key,rating,notes,updated,written) "
          "VALUES ('daily','2024-03-01',4,'Recap','2024-03-01T20:00:00+00:00','2024-03-01')");
  EXPECT_EQ(run("save_daily_journal", R"({"dateKey":"2024-03-01","dailyNotes":"Better","emotionalState":"Tired"})"),
            R"(ok:{"success":true})");
  // The days come back in date order, although the notes for the 2nd were saved first.
  EXPECT_EQ(run("read_journal"),
            R"(ok:[{"date":"2024-03-01","dailyNotes":"Better","emotionalState":"Tired"},)"
            R"({"date":"2024-03-02","dailyNotes":"Sat out","emotionalState":"Calm"}])");
  auto guard = app_.values().find<AppState>()->lock();
  // Joining both columns checks them in one read: updated moves to the fixed clock's time, while
  // written keeps the day the recap was first written.
  auto recap = guard->db().query_row(
      "SELECT updated||' '||written FROM recaps WHERE period_key='2024-03-01'",
      [](const core::Statement& s) { return std::string(s.column_text(0)); });
  EXPECT_EQ(recap.value_or(""), "2024-03-05T12:00:00+00:00 2024-03-01");
}

}  // namespace
}  // namespace quillmark::desktop
