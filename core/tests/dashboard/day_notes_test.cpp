// Day notes: trading days of the selection with their journal notes, the 14 newest listed.
#include "core/dashboard/day_notes.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core::dashboard {
namespace {

namespace bj = boost::json;

// Fills `date` and leaves `day` empty, so the day has to be read from the date.
Trade trade(std::string date, std::optional<double> pnl, std::int64_t band = 0) {
  Trade t;
  t.date = std::move(date);
  t.net_pnl = pnl;
  t.breakeven_band_cents = band;
  return t;
}

// `day_notes` writes a whole object by itself, so none is opened around it. The refs point into
// `trades`, which must live until the call is done.
bj::object notes_of(const std::vector<Trade>& trades, const std::vector<JournalEntry>& days) {
  metrics::TradeRefs refs;
  for (const Trade& t : trades) refs.push_back(&t);
  std::string text;
  json::Writer out(text);
  day_notes(out, refs, days);
  return bj::parse(text).as_object();
}

// A note on a day without trades makes no day: the trades decide which days exist.
TEST(DayNotes, NoTrades) {
  EXPECT_EQ(json::to_string(notes_of({}, {{"2025-03-03", "Notes", ""}})), R"({"days":0,"withNotes":0,"rows":[]})");
}

TEST(DayNotes, CountsEveryDayListsTheFourteenNewest) {
  std::vector<Trade> trades;
  for (int day = 1; day <= 20; ++day) trades.push_back(trade(fmt::format("2025-01-{:02}", day), 10));
  std::vector<JournalEntry> days = {{"2025-01-03", "Early note", ""},
                                    {"2025-01-18", "  Good day\n", "calm"},
                                    {"2025-01-19", " \u00a0", ""},  // white space only
                                    {"2025-02-01", "No trades that day", ""}};
  auto s = notes_of(trades, days);
  EXPECT_EQ(s.at("days"), 20);
  // The note of the 3rd counts although that day is too old to be listed. The 19th has white space
  // alone, a no-break space included, and 1 February has no trades.
  EXPECT_EQ(s.at("withNotes"), 2);
  const auto& rows = s.at("rows").as_array();
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows.front().at("date"), "2025-01-20");
  // 14 rows back from the 20th end at the 7th.
  EXPECT_EQ(rows.back().at("date"), "2025-01-07");
  EXPECT_EQ(json::to_string(rows[2]), R"({"date":"2025-01-18","trades":1,"pnl":10.0,"outcome":"win","note":"Good day"})");
  EXPECT_EQ(rows[1].at("note"), "");
}

TEST(DayNotes, DayFiguresAndOutcomeBand) {
  std::vector<Trade> trades = {
      trade("2025-03-03", std::nullopt),  // the day's only trade is unresolved
      trade("2025-03-04", 0.30, 50),      // within the band
      trade("2025-03-04", 0.10, 50),
      trade("2025-03-05", 0.30, 50),
      trade("2025-03-05", std::nullopt, 0),  // unresolved, yet its band of 0 counts
      trade("2025-03-06", -0.005),           // half a cent rounds away from zero
      trade("undated", 100),
  };
  auto rows = notes_of(trades, {}).at("rows").as_array();
  // Rows run from newest to oldest, so index 3 is the 3rd of March. The undated trade makes no
  // row.
  ASSERT_EQ(rows.size(), 4u);
  // A day whose trades are all unresolved is still listed, as flat, where the calendar days leave
  // it out.
  EXPECT_EQ(json::to_string(rows[3]), R"({"date":"2025-03-03","trades":1,"pnl":0.0,"outcome":"breakeven","note":""})");
  EXPECT_EQ(rows[2].at("outcome"), "breakeven");
  // 0.30 + 0.10 is 40 cents, inside the band of 50.
  EXPECT_EQ(rows[2].at("pnl"), 0.4);
  EXPECT_EQ(rows[1].at("trades"), 2);
  // 30 cents would be flat under the band of 50, but the smallest band of the day is 0.
  EXPECT_EQ(rows[1].at("outcome"), "win");
  // Rounded first, then judged: -0.005 becomes -1 cent, which is beyond a band of 0.
  EXPECT_EQ(rows[0].at("pnl"), -0.01);
  EXPECT_EQ(rows[0].at("outcome"), "loss");
}

}  // namespace
}  // namespace quillmark::core::dashboard
