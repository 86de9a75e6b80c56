// The recap timeline from inputs held in memory: which recaps count, pages and their
// bounds, the kind filter, the search, the order of recaps ending on one day, the rows'
// figures (the same as the period figures of the whole list, odd day texts included) and
// the query's reader.
#include "core/goals/recap_list.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <limits>

#include "core/goals/periods.h"
#include "core/goals/summary.h"
#include "core/wall_clock.h"
#include "core/json.h"
#include "testing/memory_db.h"

namespace quillmark::core::goals {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The default notes are what makes such a recap count, as neither a rating nor a written date is
// set.
Recap written(std::string period, std::string key, std::string notes = "Held the plan") {
  return Recap{.period = std::move(period), .period_key = std::move(key), .notes = std::move(notes)};
}

// The date is the same for every trade and only the day text varies, so a figure taken from the
// wrong field shows up in the row tests.
Trade trade(std::int64_t row, std::string day_text, double pnl) {
  Trade t;
  t.row_index = row;
  t.day = std::move(day_text);
  t.date = "2024-03-01 10:00:00";
  t.net_pnl = pnl;
  return t;
}

class RecapListTest : public ::testing::Test {
 protected:
  // On a refusal the test is marked as failed and an empty object comes back, whose at() then
  // throws in the caller.
  boost::json::object page(const RecapQuery& query) {
    auto p = build_recaps_page(in_, query);
    EXPECT_TRUE(p) << fixtures::error_of(p);
    return p ? *p : boost::json::object{};
  }
  // Joins kind and key, because a key alone does not say which kind of row it came from.
  std::vector<std::string> keys(const boost::json::object& p) {
    std::vector<std::string> out;
    for (const auto& row : p.at("rows").as_array())
      out.push_back(std::string(row.at("period").as_string()) + " " + std::string(row.at("periodKey").as_string()));
    return out;
  }
  // Writes 45 daily recaps from 2024-01-01 to 2024-02-14, more than one default page. The two
  // extra entries after the loop must not show in the total.
  void forty_five_days() {
    for (int d = 1; d <= 45; ++d)
      in_.recaps.push_back(written("daily", format_date(add_days(year{2024} / month{1} / day{1}, d - 1))));
    in_.recaps.push_back(Recap{.period = "daily", .period_key = "2024-03-01"});  // holds nothing
    in_.recaps.push_back(written("weekly", "2024-W6"));                           // no such week
  }

  GoalInputs in_{.today = year{2024} / month{4} / day{15}};
};

TEST_F(RecapListTest, Pages) {
  forty_five_days();
  const boost::json::object first = page({});
  // With no limit given a page holds 30 rows, which leaves 15 of the 45 for the second one.
  EXPECT_EQ(first.at("rows").as_array().size(), 30u);
  EXPECT_EQ(first.at("total"), 45);
  EXPECT_EQ(first.at("offset"), 0);
  EXPECT_EQ(first.at("hasMore"), true);
  EXPECT_EQ(keys(first).front(), "daily 2024-02-14");  // newest first

  const boost::json::object second = page({.offset = 30});
  EXPECT_EQ(second.at("rows").as_array().size(), 15u);
  EXPECT_EQ(second.at("hasMore"), false);
  EXPECT_EQ(keys(second).back(), "daily 2024-01-01");

  // An offset at or past the end gives an empty page, not an error, and is echoed as asked. The
  // largest value guards the bounds arithmetic: adding a page of 30 to it would wrap round to 29
  // and look like a place inside the list.
  for (std::uint64_t offset : {std::uint64_t{45}, std::uint64_t{50}, std::numeric_limits<std::uint64_t>::max()}) {
    const boost::json::object beyond = page({.offset = offset});
    EXPECT_EQ(json::to_string(beyond), R"({"rows":[],"total":45,"offset":)" + std::to_string(offset) +
                                           R"(,"hasMore":false})");
  }
  // A limit of 0 is raised to 1, so a page within the list is not empty.
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t rows;
  } cases[] = {{0, 1}, {7, 7}, {std::nullopt, 30}};
  for (const Case& c : cases) EXPECT_EQ(page({.limit = c.limit}).at("rows").as_array().size(), c.rows);
  // Adds the days from 2023-01-01 to 2023-10-27, which makes 345 recaps in all. That is enough to
  // show that a limit of 500 is cut to 200 by the cap and not by running out of rows.
  for (int d = 0; d < 300; ++d) in_.recaps.push_back(written("daily", format_date(add_days(year{2023} / 1 / 1, d))));
  EXPECT_EQ(page({.limit = 500}).at("rows").as_array().size(), 200u);
}

TEST_F(RecapListTest, KindFilter) {
  // A missing kind, an empty one and "all" each mean no filter. Any other unknown text is refused
  // instead of giving an empty page, and the case must match.
  in_.recaps = {written("daily", "2024-03-04"), written("weekly", "2024-W10"), written("monthly", "2024-03")};
  for (std::optional<std::string> every : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>("all")})
    EXPECT_EQ(page({.period = every}).at("total"), 3);
  EXPECT_EQ(keys(page({.period = "weekly"})), std::vector<std::string>{"weekly 2024-W10"});
  EXPECT_EQ(fixtures::error_of(build_recaps_page(in_, {.period = "Daily"})), "Period must be daily, weekly or monthly");
}

TEST_F(RecapListTest, Search) {
  Recap legacy{.period = "daily", .period_key = "2024-03-05", .legacy = true, .legacy_emotional_state = "FOMO"};
  in_.recaps = {written("daily", "2024-03-04", "Chased a FOMO entry"), written("daily", "2024-03-06", "Calm"),
                Recap{.period = "daily", .period_key = "2024-03-07", .focus = "fomo", .written = "2024-03-07"},
                legacy};
  // The notes are needed because an emotional state alone does not count as a written recap, and
  // the legacy day would be left out of the list. The word searched for stays in the state only.
  in_.recaps.back().notes = "Slow day";
  // The query is trimmed and matched without regard to case, and it finds the word in the notes,
  // in the focus and in a legacy day's emotional state.
  EXPECT_EQ(keys(page({.query = "  Fomo "})),
            (std::vector<std::string>{"daily 2024-03-07", "daily 2024-03-05", "daily 2024-03-04"}));
  // A query that is blank after trimming does not search at all, so all four recaps stay.
  EXPECT_EQ(page({.query = " \t "}).at("total"), 4);
  EXPECT_EQ(page({.query = "nothing like it"}).at("total"), 0);
}

TEST_F(RecapListTest, RowsEndingOnOneDay) {
  // Sunday 2024-03-31 closes the month, the week 2024-W13 and itself. On such a tie the month
  // comes first, then the week, then the day. Weeks 14 and 5 end on 7 April and 4 February, so
  // they frame the three.
  in_.recaps = {written("daily", "2024-03-31"), written("monthly", "2024-03"), written("weekly", "2024-W13"),
                written("weekly", "2024-W14"), written("weekly", "2024-W05")};
  EXPECT_EQ(keys(page({})), (std::vector<std::string>{"weekly 2024-W14", "monthly 2024-03", "weekly 2024-W13",
                                                      "daily 2024-03-31", "weekly 2024-W05"}));
  const boost::json::object all = page({});
  // The row's month is taken from its last day: this week starts in January but is filed under
  // 2024-02.
  EXPECT_EQ(json::to_string(all.at("rows").as_array().back()),
            R"({"period":"weekly","periodKey":"2024-W05","label":"Week 5 · 29 Jan – 4 Feb 2024",)"
            R"("start":"2024-01-29","end":"2024-02-04","month":"2024-02","netPnl":0.0,"trades":0,)"
            R"("rating":null,"snippet":"Held the plan","legacy":false})");
}

// Each row's figures equal the period figures over the whole list, also with day texts
// written other than YYYY-MM-DD (compared as text, as the period figures do).
TEST_F(RecapListTest, RowFiguresMatchThePeriodFigures) {
  // Day texts are compared character by character. "2024-3-5" sorts after "2024-12-30" because 3
  // is greater than 1, so it falls in 2025-W01 and not in March. "2024-03-0x" lies between
  // "2024-03-04" and "2024-03-10" and so counts for both 2024-W10 and March.
  in_.trades = {trade(1, "2024-03-04", 1.10), trade(2, "2024-3-5", 2.20),   trade(3, "2024-03-31", 0.1),
                trade(4, "2024-03-04", 0.2),  trade(5, "2024-04-01", -3.0), trade(6, "2024-03-0x", 9.0),
                trade(7, "2024-12-31", 4.0),  trade(8, "2024-5-7", 5.0)};
  in_.recaps = {written("daily", "2024-03-04"), written("weekly", "2024-W10"), written("monthly", "2024-03"),
                written("weekly", "2025-W01"),  written("monthly", "2024-04")};
  const boost::json::object all = page({});
  for (const auto& row : all.at("rows").as_array()) {
    auto span = period_span(row.at("period").as_string(), row.at("periodKey").as_string());
    ASSERT_TRUE(span);
    // Works out the same figures separately, from the whole trade list and the row's own span, so
    // the rows are held to period_summary and not to numbers typed in here.
    const boost::json::object whole = period_summary(in_.trades, span->start, span->end, in_.mistake_tag_labels);
    // The comparison is exact, so a row must also agree with the summary in how it adds and rounds
    // sums such as 1.10 and 0.2.
    EXPECT_EQ(row.at("netPnl"), whole.at("netPnl")) << row;
    EXPECT_EQ(row.at("trades"), whole.at("trades")) << row;
  }
  // 2025-W01 holds 2024-12-31 and, compared as text, 2024-3-5 and 2024-5-7.
  EXPECT_EQ(all.at("rows").as_array()[0].at("trades"), 3);
}

TEST(RecapQueryReader, FieldsAndRefusals) {
  auto read = [](std::string_view text) { return read_recap_query(boost::json::parse(text)); };
  // The offset is the largest unsigned 64-bit number, beyond what a signed one can hold, so the
  // reader has to accept Boost.JSON's unsigned form too. A null query or limit reads as not given,
  // and unknown fields are ignored.
  auto q = read(R"({"period":"weekly","query":null,"offset":18446744073709551615,"limit":null,"extra":[1]})");
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->period, "weekly");
  EXPECT_EQ(q->offset, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(q->limit, std::nullopt);
  // A number must be written as a whole one: 1.0 is refused although its value is whole. Null is
  // refused for the offset, while the limit may be null.
  for (const char* bad : {R"({"offset":1.0})", R"({"offset":-1})", R"({"limit":"5"})", R"({"period":5})",
                          R"({"offset":null})", R"("all")"})
    EXPECT_FALSE(read(bad)) << bad;
  EXPECT_EQ(read(R"(true)").error(), "invalid type: boolean `true`, expected struct RecapQuery");
}

}  // namespace
}  // namespace quillmark::core::goals
