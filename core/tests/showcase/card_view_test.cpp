// The tile of one showcase card: the trade it shows or the period's figures, the badges
// earned on its subject, and the month the showcase files it under.
#include "core/showcase/card_view.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.h"
#include "fixtures.h"

namespace quillmark::core::showcase {
namespace {

namespace bj = boost::json;
using testing::trade;

ShowcaseCard card(std::string kind, std::string reference, std::string style = "") {
  ShowcaseCard c;
  c.id = kind + "-" + reference;
  c.kind = std::move(kind);
  c.style = std::move(style);
  c.reference = std::move(reference);
  c.settings = bj::object{{"hideMoney", true}};
  c.created = "2024-03-06T08:00:00+00:00";
  return c;
}

class CardView : public ::testing::Test {
 protected:
  std::optional<bj::object> view(const ShowcaseCard& c) {
    index_ = index_trades(trades_);
    days_ = group_trades_by_day(trades_);
    return card_view(c, CardViewContext{subjects_, index_, days_, strategies_, violations_});
  }
  std::string text(const ShowcaseCard& c) {
    auto v = view(c);
    return v ? json::to_string(*v) : "(no view)";
  }
  bj::value at(const ShowcaseCard& c, std::string_view key) {
    auto v = view(c);
    return v && v->contains(key) ? v->at(key) : bj::value("(missing)");
  }

  std::vector<Trade> trades_;
  SubjectMap subjects_;
  TradeIndex index_;
  DayMap days_;
  std::vector<Strategy> strategies_;
  metrics::RuleViolationIndex violations_;
};

TEST_F(CardView, TradeCardWritesTheStoredCardThenTheTradeAndItsMonth) {
  Trade t = trade("", 125.456, 7);
  t.entry_time = "2024-03-05T14:32:10";
  t.symbol = "NQ";
  t.side = "buy";
  t.setup = "  Opening drive ";
  trades_ = {t};
  subjects_[{"trade", "7"}] = {"sniper", "comeback"};
  EXPECT_EQ(text(card("trade", "7")),
            R"({"id":"trade-7","kind":"trade","style":"","reference":"7","settings":{"hideMoney":true},"note":"",)"
            R"("pinned":false,"auto":false,"removed":false,"created":"2024-03-06T08:00:00+00:00",)"
            R"("badges":["sniper","comeback"],"trade":{"symbol":"NQ","side":"Long","date":"2024-03-05",)"
            R"("time":"14:32","pnl":125.46,"outcome":"win","setup":"Opening drive","realizedR":null},)"
            R"("month":"2024-03"})");
  // A lesson card of the same trade carries the same badges.
  EXPECT_EQ(json::to_string(at(card("lesson", "7"), "badges")), R"(["sniper","comeback"])");
  // Only the exact decimal form names the trade; a trade that is gone gives no tile.
  EXPECT_EQ(text(card("trade", "07")), "(no view)");
  EXPECT_EQ(text(card("trade", "8")), "(no view)");
}

TEST_F(CardView, TimeNeedsAWholeClockAndAnUnresolvedTradeStaysWithNulls) {
  Trade t = trade("", 0, 1);
  t.entry_time = "2024-03-05";
  t.net_pnl.reset();
  t.outcome.reset();
  trades_ = {t};
  auto figures = at(card("trade", "1"), "trade");
  EXPECT_EQ(json::to_string(figures), R"({"symbol":"","side":"","date":"2024-03-05","time":"","pnl":null,)"
                                      R"("outcome":null,"setup":"","realizedR":null})");
  // Without an entry time the date's clock is read; a character cut at byte 16 gives none.
  trades_[0].entry_time.clear();
  trades_[0].date = "2024-03-05 09:15:00";
  EXPECT_EQ(at(card("trade", "1"), "trade").at("time"), "09:15");
  trades_[0].date = "2024-03-05 09:1\xC3\xA9";
  EXPECT_EQ(at(card("trade", "1"), "trade").at("time"), "");
}

TEST_F(CardView, PeriodCardsAreFiledByMonthAndABadKeyGivesNoTile) {
  struct Case {
    std::string kind, reference;
    std::string month;  // "(no view)" when left out
  };
  for (const Case& c : std::vector<Case>{{"weekly", "2024-W01", "2024-01"},  // Monday 1 January
                                         {"weekly", "2024-W05", "2024-02"},  // Thursday 1 February
                                         {"weekly", "2025-W01", "2025-01"},  // starts 30 December
                                         {"daily", "2024-03-05", "2024-03"},
                                         {"monthly", "2024-02", "2024-02"},
                                         {"monthly", "2024-13", "(no view)"},
                                         {"daily", "2024-02-30", "(no view)"},
                                         {"yearly", "2024", "(no view)"}}) {
    auto v = view(card(c.kind, c.reference));
    EXPECT_EQ(v ? std::string(v->at("month").as_string()) : "(no view)", c.month) << c.kind << " " << c.reference;
  }
  auto day = view(card("daily", "2024-03-05"));
  ASSERT_TRUE(day);
  EXPECT_EQ(json::to_string(day->at("recap")),
            R"({"label":"Tue 5 Mar 2024","start":"2024-03-05","end":"2024-03-05","pnl":0.0,"outcome":"breakeven",)"
            R"("trades":0})");
  EXPECT_FALSE(day->contains("process"));
}

TEST_F(CardView, SpanOutcomeUsesTheSmallestBand) {
  trades_ = {trade("2025-03-03", 0.05, 1), trade("2025-03-04", -0.02, 2)};
  trades_[0].breakeven_band_cents = 5;
  trades_[1].breakeven_band_cents = 9;
  EXPECT_EQ(at(card("weekly", "2025-W10"), "recap").at("outcome"), "breakeven");  // +3 cents within 5
  trades_[0].net_pnl = -0.04;
  EXPECT_EQ(at(card("weekly", "2025-W10"), "recap").at("outcome"), "loss");  // -6 cents beyond 5
  EXPECT_EQ(at(card("weekly", "2025-W10"), "recap").at("pnl"), -0.06);
}

TEST_F(CardView, ProcessFiguresWalkBackAndCompareWithTheSpanBefore) {
  // An empty week: the streak is counted back from its Sunday.
  trades_ = {trade("2025-02-27", 10, 1), trade("2025-02-28", 10, 2)};
  EXPECT_EQ(json::to_string(at(card("weekly", "2025-W10", "process"), "process")),
            R"({"journalStreak":2,"execution":null,"discipline":null,"disciplineChange":null})");
  EXPECT_EQ(at(card("weekly", "2025-W10", "results"), "process"), "(missing)");

  // A day compares with the days of its month before it; the first of a month with the
  // month before.
  trades_ = {trade("2024-02-28", 10, 1), trade("2024-03-01", 10, 2), trade("2024-03-05", 10, 3)};
  auto first = at(card("daily", "2024-03-01", "process"), "process");
  auto fifth = at(card("daily", "2024-03-05", "process"), "process");
  ASSERT_TRUE(first.at("discipline").is_int64()) << json::to_string(first);
  EXPECT_TRUE(first.at("disciplineChange").is_int64());
  EXPECT_TRUE(fifth.at("disciplineChange").is_int64());
  trades_.erase(trades_.begin() + 1);  // nothing from the 1st to the 4th of March
  EXPECT_TRUE(at(card("daily", "2024-03-05", "process"), "process").at("disciplineChange").is_null());
  EXPECT_TRUE(at(card("daily", "2024-03-01", "process"), "process").at("discipline").is_null());
}

}  // namespace
}  // namespace quillmark::core::showcase
