/*
 * Checks the lists that split a strategy's trades by side, weekday, session, symbol, mistake and
 * plan answer. Each test fills a Book, turns it into one JSON row with row_of and reads the lists
 * back from it. The counts helper reduces a list to pairs of key and trade count, so one
 * comparison covers which entries appear, their numbers and their order. Trades added to a Book
 * stay editable through the reference that add returns, which the tests use to change one field at
 * a time.
 */
#include "core/strategies/breakdowns.h"

#include <gtest/gtest.h>

#include "row_fixture.h"

namespace quillmark::core::strategies {
namespace {

using namespace testing;

// key -> trades of each entry of a breakdown list, in list order.
std::vector<std::pair<std::string, std::int64_t>> counts(const bj::value& list, const char* key = "key") {
  std::vector<std::pair<std::string, std::int64_t>> out;
  // The name of the key is a parameter because entries of the sides list carry it under "side",
  // the others under "key".
  for (const auto& e : list.as_array()) out.emplace_back(e.at(key).as_string(), e.at("trades").as_int64());
  return out;
}

using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// Changes only the entry time and leaves the date field of the trade as it was, so the session
// tests depend on the time alone.
Trade at(std::string entry_time) {
  Trade t = trade(10);
  t.entry_time = std::move(entry_time);
  return t;
}

TEST(StrategyBreakdowns, SidesAndWeekdays) {
  Book book;
  book.add(trade(10)).side = "Sell Short";
  book.add(trade(10)).side = "Bought";
  book.add(trade(10)).side = "";
  book.add(trade(10)).date = "not a day";
  auto row = row_of(book);
  // The two entries add up to 3 of the 4 trades: a side text can fall into neither group, and the
  // trade is then left out of this list.
  EXPECT_EQ(counts(row.at("sides"), "side"), (Counts{{"Long", 2}, {"Short", 1}}));
  // One winning trade and no loss: there is nothing to divide by, so profitFactor and avgLoss are
  // null, and noLosses tells the reader why.
  EXPECT_EQ(json::to_string(row.at("sides").at(1)),
            R"({"trades":1,"wins":1,"losses":0,"breakeven":0,"pnl":10.0,"winRate":100.0,"profitFactor":null,)"
            R"("noLosses":true,"avgWin":10.0,"avgLoss":null,"side":"Short"})");
  // Monday to Friday are listed even with no trades. The unreadable date falls on no day, so
  // Tuesday has 3 of the 4.
  EXPECT_EQ(counts(row.at("weekdays")), (Counts{{"Mon", 0}, {"Tue", 3}, {"Wed", 0}, {"Thu", 0}, {"Fri", 0}}));
  // A weekend day appears only once it has trades: Sunday is added at the end, while Saturday
  // stays absent. The time behind the date does not disturb the reading.
  book.add(trade(10)).date = "2024-03-10 12:00:00";  // a Sunday
  EXPECT_EQ(counts(row_of(book).at("weekdays")),
            (Counts{{"Mon", 0}, {"Tue", 3}, {"Wed", 0}, {"Thu", 0}, {"Fri", 0}, {"Sun", 1}}));
}

TEST(StrategyBreakdowns, SessionsTakeTheFirstWindowThatHoldsTheTime) {
  Book book;
  for (const char* when : {"2024-03-05 06:30:00", "2024-03-05 07:30:00", "2024-03-05 13:00:00",
                           "2024-03-05 22:00:00", "2024-03-05 13:00:30"})
    book.add(at(when));
  // Each of the five trades is counted once, 2 + 1 + 0 + 2. Nothing is left over, so there is no
  // entry for trades outside the sessions.
  EXPECT_EQ(counts(row_of(book).at("sessions")),
            (Counts{{"Sydney", 2}, {"Asia", 1}, {"London", 0}, {"New York", 2}}));

  // Switched off, unreadable and outside: every window listed as stored, then the rest.
  std::vector<metrics::SessionWindow> windows{{"Morning", "9am", "12:00", true},
                                              {" Off ", "00:00", "23:59", false},
                                              {"Close", " 15:00 ", "16:00", true}};
  Book day;
  // Would lie in the morning window if "9am" could be read. As it can't, the window holds nothing
  // and the trade counts as outside.
  day.add(at("2024-03-05 10:00"));
  // The end of a window is exclusive: 15:59:59 is still in Close, 16:00:00 no longer. The spaces
  // around " 15:00 " do not matter.
  day.add(at("2024-03-05 15:59:59"));
  day.add(at("2024-03-05 16:00:00"));
  // A manual entry at midnight is in no session and not outside either: the counts below add up to
  // 3 of the 4 trades.
  Trade manual = at("2024-03-05 00:00:00");
  manual.pnl_source = "manual-entry";
  day.add(manual);
  EXPECT_EQ(counts(row_of(day, nullptr, {}, windows).at("sessions")),
            (Counts{{"Morning", 0}, {" Off ", 0}, {"Close", 1}, {"Outside sessions", 2}}));

  // A whole-day window leaves nothing outside.
  windows.push_back({"All day", "09:00", "09:00", true});
  // Equal start and end span the full day. The window comes last, so Close keeps its trade and
  // only the two that were outside move here; the outside entry then disappears.
  EXPECT_EQ(counts(row_of(day, nullptr, {}, windows).at("sessions")),
            (Counts{{"Morning", 0}, {" Off ", 0}, {"Close", 1}, {"All day", 2}}));
}

TEST(StrategyBreakdowns, SymbolsByTradesThenBytes) {
  Book book;
  for (const char* s : {"ES", " ES ", "es", "", "NQ", "NQ", "NQ"}) book.add(trade(1)).symbol = s;
  // Spaces are trimmed, so " ES " joins "ES", but case counts and "es" stays apart. An empty
  // symbol is shown as a dash. At one trade each, "es" precedes the dash by byte value.
  EXPECT_EQ(counts(row_of(book).at("symbols")), (Counts{{"NQ", 3}, {"ES", 2}, {"es", 1}, {"\u2014", 1}}));
  Book six;
  for (const char* s : {"f", "e", "d", "c", "b", "a"}) six.add(trade(1)).symbol = s;
  // All six tie at one trade, so the bytes decide and the list stops after five: "f" is dropped
  // although it was added first.
  EXPECT_EQ(counts(row_of(six).at("symbols")), (Counts{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}));
}

TEST(StrategyBreakdowns, MistakesCleanShareAndPlan) {
  Book book;
  Trade tagged = answered(-20);
  tagged.mistakes = {"moved-stop", "moved-stop"};  // saved before edits dropped repeats
  book.add(tagged);
  book.add(answered(10, {}, "partly"));
  Trade legacy = trade(5);
  legacy.risk_followed = true;  // no plan text: the old flag answers
  book.add(legacy);
  book.add(answered(0, {}, "no"));
  // Only the exact lower-case answers count, so "Yes" leaves the trade unanswered. Its "fomo" tag
  // then appears nowhere and journalled is 4, not 5.
  Trade unanswered = trade(3);
  unanswered.plan_followed = "Yes";
  unanswered.mistakes = {"fomo"};
  book.add(unanswered);
  auto row = row_of(book, nullptr, {{"moved-stop", "Moved stop"}});
  EXPECT_EQ(row.at("journalled"), 4);
  ASSERT_EQ(row.at("mistakes").as_array().size(), 1u);
  const auto& m = row.at("mistakes").at(0);
  // The repeated tag counts once for its trade: 1 of 4 answered trades is 25.0 percent, and the
  // other three make the clean share 75.0.
  EXPECT_EQ(m.at("trades"), 1);
  EXPECT_EQ(m.at("id"), "moved-stop");
  EXPECT_EQ(m.at("label"), "Moved stop");
  EXPECT_EQ(m.at("percent"), 25.0);
  EXPECT_EQ(row.at("cleanPercent"), 75.0);
  // The two "yes" are the tagged trade and the one answered by its old flag.
  EXPECT_EQ(counts(row.at("plan")), (Counts{{"yes", 2}, {"partly", 1}, {"no", 1}}));

  Book none;
  none.add(trade(1));
  auto empty = row_of(none);
  EXPECT_EQ(empty.at("mistakes"), bj::array());
  // With no answered trade a share would be 0 of 0, so it is null, while the plan list still names
  // its three answers with 0.
  EXPECT_TRUE(empty.at("cleanPercent").is_null());
  EXPECT_EQ(counts(empty.at("plan")), (Counts{{"yes", 0}, {"partly", 0}, {"no", 0}}));
}

TEST(StrategyBreakdowns, TopFiveMistakesWithUnknownLabels) {
  Book book;
  // Six trades: "b" occurs twice and leads, the others tie at one and follow by id. Seven ids
  // compete for five places, so "f" and "g" fall out.
  const std::vector<std::vector<std::string>> tags{{"b", "a"}, {"b", "c"}, {"d"}, {"e"}, {"f"}, {"g"}};
  for (const auto& t : tags) book.add(answered(-1)).mistakes = t;
  auto row = row_of(book);
  Counts top;
  for (const auto& e : row.at("mistakes").as_array()) {
    top.emplace_back(e.at("label").as_string(), e.at("trades").as_int64());
    // No labels were passed to row_of, so each id serves as its own label.
    EXPECT_EQ(e.at("label"), e.at("id"));
  }
  EXPECT_EQ(top, (Counts{{"b", 2}, {"a", 1}, {"c", 1}, {"d", 1}, {"e", 1}}));
  // 2 of 6 trades, rounded to one decimal. Every trade has a mistake, so the clean share is a real
  // 0.0 and not null.
  EXPECT_EQ(row.at("mistakes").at(0).at("percent"), 33.3);
  EXPECT_EQ(row.at("cleanPercent"), 0.0);
}

}  // namespace
}  // namespace quillmark::core::strategies
