#include "core/import/duplicates.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/import/reading.h"
#include "core/json.h"
#include "core/sql.h"
#include "core/trade.h"
#include "testing/import_files.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

using Mark = DuplicateMark;

Trade trade(std::string time, std::string symbol, std::optional<double> entry, std::optional<double> exit,
            std::optional<double> qty, std::string side = "Long", std::string ticket = "") {
  Trade t;
  t.entry_time = std::move(time);
  t.symbol = std::move(symbol);
  t.entry = entry;
  t.exit = exit;
  t.qty = qty;
  t.side = std::move(side);
  t.ticket = std::move(ticket);
  return t;
}

TEST(TradeFingerprint, WritesTheFiveValuesAsCompactJson) {
  Trade t = trade("2024-03-01 09:30:00", " nq ", 4500.25, 4510.5, 2);
  EXPECT_EQ(trade_fingerprint(t), R"(["2024-03-01 09:30:00","NQ",4500.25,4510.5,2.0])");
  t.exit.reset();
  t.qty = std::nan("");
  EXPECT_EQ(trade_fingerprint(t), R"(["2024-03-01 09:30:00","NQ",4500.25,null,null])");
  t.entry_time.clear();
  t.date = " 2024-03-01 \"x\"";  // the date untrimmed, escaped
  EXPECT_EQ(trade_fingerprint(t), R"([" 2024-03-01 \"x\"","NQ",4500.25,null,null])");
}

TEST(FlagDuplicates, MarksRepeatsOfSavedTradesAndOfEarlierRows) {
  std::vector<Trade> saved{trade("2024-03-04 10:00:00", "ES", 4500, 4510, 1, "Long", "T1"),
                           trade("2024-03-04 11:00:00", "ES", 4500, 4510, 1)};
  std::vector<Trade> fresh{
      trade("2024-03-05 10:00:00", "NQ", 1, 2, 1, "Long", "T1"),     // saved ticket
      trade("2024-03-04 11:00:00", " es ", 4500, 4510, 1, "Short"),  // saved fingerprint (side is not in it)
      trade("2024-03-06 10:00:00", "CL", 70, 71, 1, "Long", "T9"),   // new
      trade("2024-03-07 10:00:00", "GC", 2000, 2001, 1, "Long", "T9"),  // repeats the row above by ticket
      trade("2024-03-06 10:00:00", "CL", 70, 71, 1),                 // repeats it by fingerprint
      trade("2024-03-06 10:00:00", "CL", {}, 71, 1),                 // no ticket, no entry: never 1
      trade("2024-03-06 10:00:00", "CL", {}, 71, 1),
  };
  EXPECT_EQ(flag_duplicates(fresh, saved),
            (std::vector<Mark>{Mark::Duplicate, Mark::Duplicate, Mark::New, Mark::Duplicate, Mark::Duplicate, Mark::New,
                               Mark::New}));

  // The same file again: everything with a ticket or an entry is a duplicate.
  auto again = flag_duplicates(saved, saved);
  EXPECT_EQ(again, (std::vector<Mark>{Mark::Duplicate, Mark::Duplicate}));
}

// Two orders filled in the same second at the same prices, each with its own ticket, are
// two trades: in one file and against the saved ones. A ticketless copy is still a repeat.
TEST(FlagDuplicates, DifferentTicketsAreNeverDuplicates) {
  Database db = fixtures::memory_workspace();
  auto read = read_import(db, fixtures::fixture_text("imports/same-second-orders.csv"), nullptr);
  ASSERT_TRUE(read) << read.error().message;
  const std::vector<Trade>& rows = read->trades;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(flag_duplicates(rows, {}), (std::vector<Mark>{Mark::New, Mark::New, Mark::New, Mark::Duplicate}));

  // Saved: the first order only. The second, with its own ticket, is new; the file again
  // is a duplicate throughout.
  std::vector<Trade> saved{rows[0]};
  EXPECT_EQ(flag_duplicates(std::span<const Trade>(rows).subspan(1, 1), saved), (std::vector<Mark>{Mark::New}));
  EXPECT_EQ(flag_duplicates(rows, rows), std::vector<Mark>(4, Mark::Duplicate));
  // A saved trade without a ticket is the twin of a ticketed copy, and the reverse.
  Trade unticketed = rows[0];
  unticketed.ticket.clear();
  EXPECT_EQ(flag_duplicates(std::span<const Trade>(rows).first(2), std::vector<Trade>{unticketed}),
            (std::vector<Mark>{Mark::Duplicate, Mark::Duplicate}));
  EXPECT_EQ(flag_duplicates(std::vector<Trade>{unticketed}, saved), (std::vector<Mark>{Mark::Duplicate}));
}

TEST(FlagDuplicates, PossibleDuplicatesByTimeSizeAndPrice) {
  const Trade es = trade("2024-03-04 10:00:00", "ES", 4500.00, 4510, 1);
  const Trade plain = trade("2024-03-04 10:00:00", "XYZ", 100.00, 50, 2);
  struct Case {
    Trade saved, fresh;
    Mark mark;
  };
  auto with = [](Trade t, auto change) {
    change(t);
    return t;
  };
  const Case cases[] = {
      // Half a tick (0.125) and up to 60 s on a contract of the table.
      {es, with(es, [](Trade& t) { t.entry_time = "2024-03-04 10:00:45", t.entry = 4500.10; }), Mark::Possible},
      {es, with(es, [](Trade& t) { t.entry_time = "2024-03-04 10:01:00", t.entry = 4500.10; }), Mark::Possible},
      {es, with(es, [](Trade& t) { t.entry_time = "2024-03-04 10:01:01", t.entry = 4500.10; }), Mark::New},
      {es, with(es, [](Trade& t) { t.entry_time = "2024-03-04 09:59:00", t.entry = 4500.13; }), Mark::New},
      {es, with(es, [](Trade& t) { t.entry_time = "2024-03-04 10:00:30", t.exit = 4510.25; }), Mark::New},
      // 0.01 % of the price outside the table.
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.entry = 100.01; }), Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.entry = 100.02; }), Mark::New},
      // Sizes compare without sign and within 1e-9.
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.qty = -2; }), Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.qty = 2.0000000001; }), Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.qty = 2.001; }), Mark::New},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.qty.reset(); }), Mark::New},
      // Side and symbol by their normal forms; another side is another key.
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.side = "buy", t.symbol = " xyz "; }),
       Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.side = "Short"; }), Mark::New},
      // Two tickets are never a possible duplicate; one ticket may be.
      {with(plain, [](Trade& t) { t.ticket = "A"; }),
       with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.ticket = "B"; }), Mark::New},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.ticket = "B"; }), Mark::Possible},
      // A bare date is midnight; other time forms are not read.
      {with(plain, [](Trade& t) { t.entry_time.clear(), t.date = "2024-03-04"; }),
       with(plain, [](Trade& t) { t.entry_time = "2024-03-04 00:00:30"; }), Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00"; }), Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04T10:00:01"; }), Mark::New},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01.5"; }), Mark::New},
      // Both prices empty pass; one empty fails.
      {with(plain, [](Trade& t) { t.exit.reset(); }),
       with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.exit.reset(); }), Mark::Possible},
      {plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01", t.exit.reset(); }), Mark::New},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<Trade> saved{cases[i].saved};
    std::vector<Trade> fresh{cases[i].fresh};
    EXPECT_EQ(flag_duplicates(fresh, saved), std::vector<Mark>{cases[i].mark}) << "case " << i;
    // A saved trade that marks a new one is among those the commit reads.
    DuplicateReach reach(fresh);
    if (cases[i].mark != Mark::New)
      EXPECT_TRUE(reach.reaches_time(cases[i].saved.entry_time, cases[i].saved.date)) << "case " << i;
  }

  // Different tickets and otherwise equal: two orders, never duplicates; seconds apart, neither.
  std::vector<Trade> saved{with(plain, [](Trade& t) { t.ticket = "A"; })};
  EXPECT_EQ(flag_duplicates(std::vector<Trade>{with(plain, [](Trade& t) { t.ticket = "B"; })}, saved),
            std::vector<Mark>{Mark::New});
  EXPECT_EQ(flag_duplicates(
                std::vector<Trade>{with(plain, [](Trade& t) { t.ticket = "B", t.entry_time = "2024-03-04 10:00:05"; })},
                saved),
            std::vector<Mark>{Mark::New});
  // Possible duplicates are sought among saved trades only.
  std::vector<Trade> pair{plain, with(plain, [](Trade& t) { t.entry_time = "2024-03-04 10:00:01"; })};
  EXPECT_EQ(flag_duplicates(pair, {}), (std::vector<Mark>{Mark::New, Mark::New}));
}

// The saved trades a commit reads: those sharing a ticket, a time text or a minute with a
// new trade; leaving out every other one changes no mark.
TEST(DuplicateReach, ReachesTicketsTimesAndTheMinuteAround) {
  const std::vector<Trade> fresh{trade("2024-03-04 10:00:00", "ES", 4500, 4510, 1, "Long", "K1"),
                                 trade("next tuesday", "NQ", 20000, 20010, 1)};
  DuplicateReach reach(fresh);
  EXPECT_TRUE(reach.reaches_ticket("K1"));
  EXPECT_FALSE(reach.reaches_ticket("K2"));
  EXPECT_FALSE(reach.reaches_ticket(""));
  struct Case {
    const char* entry_time;
    const char* date;
    bool reached;
  };
  const Case cases[] = {
      {"2024-03-04 10:00:00", "", true},  {"2024-03-04 10:01:00", "", true},  {"2024-03-04 09:59", "", true},
      {" 2024-03-04 10:00:30 ", "", true}, {"2024-03-04 10:01:01", "", false}, {"", "2024-03-04", false},
      {"next tuesday", "", true},          {"", "next tuesday", true},         {"next wednesday", "", false},
      {"", "2024-03-04 09:59:30", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reach.reaches_time(c.entry_time, c.date), c.reached) << c.entry_time << "|" << c.date;

  // A journal of trades near and far: the reached ones alone give the same marks and overrides.
  std::vector<Trade> saved;
  for (int minute = 50; minute <= 70; ++minute) {
    Trade t = trade("2024-03-04 " + std::string(minute < 60 ? "09:" : "10:") + (minute % 60 < 10 ? "0" : "") +
                        std::to_string(minute % 60) + ":00",
                    "ES", 4500, 4510, 1);
    t.outcome_override = minute % 2 ? "breakeven" : "not_breakeven";
    saved.push_back(t);
  }
  saved.push_back(trade("2024-01-01 10:00:00", "ES", 1, 2, 1, "Long", "K1"));
  saved.push_back(trade("next tuesday", "NQ", 20000, 20010, 1));
  std::vector<Trade> reached;
  for (const auto& t : saved)
    if (reach.reaches_ticket(t.ticket) || reach.reaches_time(t.entry_time, t.date)) reached.push_back(t);
  EXPECT_LT(reached.size(), saved.size() / 2);
  EXPECT_EQ(flag_duplicates(fresh, reached), flag_duplicates(fresh, saved));
  auto all_keys = duplicate_override_keys(saved), reached_keys = duplicate_override_keys(reached);
  for (const auto& t : fresh) EXPECT_EQ(find_duplicate_override(reached_keys, t), find_duplicate_override(all_keys, t));
}

TEST(DuplicateOverrides, ByTicketThenByFingerprint) {
  Trade by_ticket = trade("2024-03-04 10:00:00", "ES", 4500, 4510, 1, "Long", "T1");
  by_ticket.outcome_override = "breakeven";
  Trade by_print = trade("2024-03-04 11:00:00", "NQ", 100, 101, 1);
  by_print.outcome_override = "not_breakeven";
  Trade again = by_print;
  again.outcome_override = "breakeven";  // a later saved copy does not replace the first
  Trade plain = trade("2024-03-04 12:00:00", "CL", 70, 71, 1, "Long", "T3");
  std::vector<Trade> saved{by_ticket, by_print, again, plain};
  auto keys = duplicate_override_keys(saved);
  EXPECT_EQ(keys.size(), 4u);  // T1 by ticket and fingerprint, NQ's fingerprint twice

  Trade moved = by_ticket;  // same ticket, other prices
  moved.entry = 1;
  moved.outcome_override.reset();
  EXPECT_EQ(find_duplicate_override(keys, moved), "breakeven");
  Trade print = by_print;
  print.outcome_override.reset();
  EXPECT_EQ(find_duplicate_override(keys, print), "not_breakeven");
  EXPECT_EQ(find_duplicate_override(keys, plain), std::nullopt);
  // A ticketed copy of a ticketed trade's fingerprint is another trade: no override; a copy
  // without a ticket takes it.
  Trade other_order = by_ticket;
  other_order.ticket = "T2";
  other_order.outcome_override.reset();
  EXPECT_EQ(find_duplicate_override(keys, other_order), std::nullopt);
  other_order.ticket.clear();
  EXPECT_EQ(find_duplicate_override(keys, other_order), "breakeven");
  Trade ticketed_print = print;
  ticketed_print.ticket = "T7";
  EXPECT_EQ(find_duplicate_override(keys, ticketed_print), "not_breakeven");
  EXPECT_EQ(ticket_key(plain), "ticket:T3");
  EXPECT_EQ(ticket_key(print), "");
}

TEST(DuplicateGroups, GroupsByTicketOrFingerprintWithinAnAccount) {
  auto saved = [](std::int64_t row, std::string account, std::string ticket, std::optional<double> entry,
                  std::string time = "2024-03-04 10:00:00") {
    Trade t = trade(std::move(time), "ES", entry, 4510, 1, "Long", std::move(ticket));
    t.row_index = row;
    t.account = std::move(account);
    return t;
  };
  using Groups = std::vector<std::vector<std::int64_t>>;
  struct Case {
    std::vector<Trade> trades;
    Groups groups;
  };
  const Case cases[] = {
      {{saved(9, "A", "T", 1), saved(4, "A", "T", 2)}, {{4, 9}}},
      {{saved(1, "A", "T", 1), saved(2, "B", "T", 2)}, {}},
      {{saved(5, "A", "T", 1), saved(9, "A", "", 1)}, {{5, 9}}},
      // 8 joins 3 by its ticket; its fingerprint stays with 7, whose group of one is dropped.
      {{saved(3, "A", "T", 1, "X"), saved(7, "A", "", 1, "Y"), saved(8, "A", "T", 1, "Y")}, {{3, 8}}},
      {{saved(1, "A", "", {}), saved(2, "A", "", {})}, {}},
      {{}, {}},
      // Different tickets with one fingerprint are different trades; a ticketless copy joins
      // the first, and a later copy of the second ticket joins the second.
      {{saved(1, "A", "T1", 1), saved(2, "A", "T2", 1), saved(3, "A", "", 1), saved(4, "A", "T2", 1)},
       {{1, 3}, {2, 4}}},
      // A ticketless trade first: the first ticket joins it, the second does not.
      {{saved(1, "A", "", 1), saved(2, "A", "T1", 1), saved(3, "A", "T2", 1)}, {{1, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_duplicate_trades(std::span<const Trade>(c.trades)), c.groups);
}

// Account "x" with ticket "B:1" and account "x:B" with ticket "1" are two trades.
TEST(DuplicateGroups, AccountAndTicketNeverSpellAnotherPair) {
  auto table = fixtures::import_table(fixtures::fixture_text("imports/ticket-key-collision.csv"));
  std::vector<Trade> trades;
  for (const auto& row : table.rows) {
    Trade t = trade("2024-03-04 10:00:00", "ES", {}, {}, 1, "Long", std::string(row.cell(1)));
    t.account = std::string(row.cell(0));
    t.row_index = static_cast<std::int64_t>(row.number);
    trades.push_back(std::move(t));
  }
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(find_duplicate_trades(std::span<const Trade>(trades)), (std::vector<std::vector<std::int64_t>>{}));
}

TEST(DuplicateGroups, FillIdsOfATradesLegs) {
  Trade t;
  t.account = "A";
  t.side = "Long";
  auto legs = [](std::string_view text) { return json::SharedValue(*json::parse(text)); };
  t.fills = legs(R"([{"openFillId":"a","closeFillId":"b","qty":1,"entry":10,"exit":12,"opened":"t1","closed":"t2"},
                    {"openFillId":"c","closeFillId":"b","qty":1,"entry":11,"exit":12,"opened":"t1","closed":"t2"},
                    {"openFillId":"a","closeFillId":"","qty":1,"entry":10.5,"exit":12,"opened":"t1","closed":"t3"}])");
  using Ids = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(collect_trade_fill_ids(t), (Ids{{"A", "a"}, {"A", "b"}, {"A", "c"}, {"A", "a"}}));
  t.fills = legs(R"([{"openFillId":"","closeFillId":"","qty":1,"entry":10,"exit":12,"opened":"t1","closed":"t2"}])");
  EXPECT_EQ(collect_trade_fill_ids(t), Ids{});
  t.fills = legs(R"({"openFillId":"a"})");
  EXPECT_EQ(collect_trade_fill_ids(t), Ids{});
}

}  // namespace
}  // namespace quillmark::core::import
