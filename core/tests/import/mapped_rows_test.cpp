/*
 * Checks how the rows of a CSV file become fills or trades once the columns are known. Text goes
 * through read_import_table, a column mapping is written by hand or derived from the headers, and
 * read_mapped_fills or read_mapped_trades then fills a MappedRows with the records, warnings and a
 * count of skipped rows. A bad row is left out with a warning, and the call fails only when no row
 * remains. Row numbers in labels and warnings count the header as row 1. The last test covers the
 * small helpers for open/close words, tags and fill signatures.
 */
#include "core/import/mapped_rows.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/import/mapping.h"
#include "core/json.h"

namespace quillmark::core::import {
namespace {

using ::testing::ElementsAre;

// A failed read is reported and yields an empty table, so the caller carries on to its own checks.
// The message is evaluated only on failure, when there is an error to read.
ImportTable table_of(std::string_view csv) {
  auto r = read_import_table(csv);
  EXPECT_TRUE(r) << r.error().message;
  return r ? r->table : ImportTable{};
}

// Returns a copy, because the parsed document it is taken from is gone at the end of the
// statement.
boost::json::object mapping_of(std::string_view text) { return json::parse(text)->as_object(); }

TEST(MappedFills, ReadsAndSkipsRows) {
  // Each skipped row has its own reason, and the mix shows that reading goes on after a skip. Row
  // 2 has a thousands separator inside quotes. Row 3 has no side, so the minus sign of -3 makes it
  // a sell.
  auto table = table_of(
      "Time,Symbol,Side,Qty,Price,Exec ID,Comm,Status,Direction,Fees,Swap,Profit\n"
      "2024-03-04 09:30,es ,Buy,2,\"5,012.25\",,1.5,Filled,Open,0.1,,\n"          // row 2
      "2024-03-04 09:31,ES,,-3,5013,A1,,Filled,close,,-0.2,37.5\n"                // row 3: sign decides
      " 2024-03-04 09:32 ,ES, Deposit ,1,1,,,,,,,\n"                                // row 4
      "2024-03-04 09:33,ES,Sell,1,5014,,,Cancelled,,,,\n"                         // row 5
      "2024-03-04 09:34,ES,X,3,5014,,,,,,,\n"                                     // row 6
      "yesterday,ES,Sell,1,5014,,,,,,,\n"                                         // row 7
      "2024-03-04 09:35,,Sell,1,5014,,,,,,,\n"                                    // row 8
      "2024-03-04 09:36,ES,Sell,0,5014,,,,,,,\n"                                  // row 9
      "04/03/2024 09:37,NQ,S,1,18000,,,Partially Filled,,,,\n");                  // row 10
  // Only columns 0 to 6 are mapped. Status, Direction, Fees, Swap and Profit are still honoured
  // below, so those are found by their header names.
  auto mapping = mapping_of(
      R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4,"fillId":5,"commission":6,"account":null})");
  MappedRows out;
  // The third argument chooses day-first dates and matters only for row 10, the one date written
  // with slashes.
  ASSERT_TRUE(read_mapped_fills(table, mapping, true, out));
  EXPECT_THAT(out.warnings, ElementsAre("Row 4: deposit entry skipped (not a trade)",
                                        "Row 5: cancelled order skipped (not filled)",
                                        "Row 6: no buy/sell, quantity or price; skipped",
                                        "Row 7: no symbol or readable time; skipped",
                                        "Row 8: no symbol or readable time; skipped",
                                        "Row 9: no buy/sell, quantity or price; skipped"));
  EXPECT_EQ(out.skipped, 6u);
  ASSERT_EQ(out.fills.size(), 3u);

  Fill first;
  // Row 2 has no Exec ID, so its key is the fill signature. The key holds the upper-cased symbol,
  // while the symbol field keeps "es" as the file wrote it.
  first.key = "2024-03-04 09:30|ES|B|2|5012.25";
  first.time = "2024-03-04 09:30";
  first.symbol = "es";
  first.buy = true;
  first.qty = first.fill_qty = 2;
  first.price = 5012.25;
  first.commission = 1.5;
  first.fees = 0.1;
  first.direction = "in";
  first.label = "Row 2";
  // Compares the whole struct, so fields not set above must still have their defaults.
  EXPECT_EQ(out.fills[0], first);
  EXPECT_FALSE(out.fills[1].buy);
  // Quantity is stored without its sign, since buy already carries the direction.
  EXPECT_EQ(out.fills[1].qty, 3);
  EXPECT_EQ(out.fills[1].fill_qty, 3);
  EXPECT_EQ(out.fills[1].key, "A1");
  EXPECT_EQ(out.fills[1].direction, "out");
  EXPECT_EQ(out.fills[1].swap, -0.2);
  EXPECT_EQ(out.fills[1].profit, 37.5);
  // Day first: 04/03 is the fourth of March.
  EXPECT_EQ(out.fills[2].time, "2024-03-04 09:37");
  EXPECT_EQ(out.fills[2].label, "Row 10");
}

TEST(MappedFills, FailsWhenNothingIsRead) {
  auto mapping = mapping_of(R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4})");
  // A file with only a header and a file whose one row is skipped end in the same error.
  for (std::string_view csv : {"Time,Symbol,Side,Qty,Price", "Time,Symbol,Side,Qty,Price\nx,ES,deposit,1,1"}) {
    MappedRows out;
    auto r = read_mapped_fills(table_of(csv), mapping, false, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "No fills could be read. Check the time, symbol, side, quantity and price columns.");
  }
  // The open/close column counts only when it is not the side column; so does the fee
  // column beside the commission column.
  auto table = table_of("Time,Symbol,Direction,Qty,Price,Fees\n2024-03-04 09:30,ES,Buy,1,1,2");
  MappedRows out;
  ASSERT_TRUE(read_mapped_fills(table, mapping_of(R"({"mode":"fills","date":0,"symbol":1,"side":2,"lots":3,"price":4,"commission":5})"),
                                false, out));
  // Direction serves as the side here, so "Buy" is not also read as an open/close word. The Fees
  // column is mapped as commission, and reading it twice would charge the 2 twice.
  EXPECT_EQ(out.fills[0].direction, "");
  EXPECT_EQ(out.fills[0].fees, std::nullopt);
  EXPECT_EQ(out.fills[0].commission, 2);
}

TEST(MappedTrades, ReadsTradesWithTheirJournalColumns) {
  // A hundred nested arrays are valid JSON but too deep to be parsed here, so the fills cell is
  // expected back as plain text.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  std::string csv =
      "Date,Symbol,Side,Qty,Entry,Exit,Commission,Net P&L,Stop,Target,Entry Time,Close Time,Multiplier,"
      "Currency,Risk Followed,Plan Followed,Mistakes,Exit Reason,Mindset,Flags,Fills,Confluences,Trade ID,Status\n"
      // row 2: a full row of the journal's own export
      "2024-03-04,es,Bought,2,5000,5010,4.5,95.5,0,5020,2024-03-04 09:30:00,2024-03-04 10:00,50,"
      "usd,Yes,no,\"Moved stop; chased entry, nothing\",target HIT,Calm,\"a, ,b\",\"[{\"\"qty\"\":1}]\","
      "\"[\"\"A+\"\"]\",T-1,Filled\n"
      // row 3: nothing readable
      ",,,,,,,n/a,,,,,-50,,maybe,yes,Moved stop,other,angry,,not json,[1],,\n"
      // row 4: cancelled
      "2024-03-04,ES,Sell,1,1,1,,,,,,,,,,,,,,,,,,Cancelled\n"
      // row 5: a deeply nested fills cell and an empty net P&L
      "2024-03-05 11:00,NQ,Sell,1,1,1,,,,,,,,,,,,,,,\"" + deep + "\",,,\n";
  auto table = table_of(csv);
  // The mapping covers only the ten basic fields. The journal columns from Entry Time onwards are
  // found by header name while the rows are read.
  auto mapping = auto_map_columns(table.headers);
  EXPECT_EQ(json::to_string(mapping),
            R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":6,"netPnl":7,"initialStop":8,"target":9})");
  MappedRows out;
  ASSERT_TRUE(read_mapped_trades(table, mapping, false, out));
  EXPECT_THAT(out.warnings, ElementsAre("Row 4: cancelled order skipped (not filled)"));
  // Labels run parallel to trades, so the skipped row 4 must leave no gap: index 2 is row 5. Row 3
  // stays as a trade although nothing in it is readable.
  EXPECT_THAT(out.labels, ElementsAre("Row 2", "Row 3", "Row 5"));
  ASSERT_EQ(out.trades.size(), 3u);

  const Trade& a = out.trades[0];
  // The Date cell has no time, so the fuller Entry Time value replaces it.
  EXPECT_EQ(a.date, "2024-03-04 09:30:00");
  EXPECT_EQ(a.entry_time, "2024-03-04 09:30:00");
  EXPECT_EQ(a.exit_time, "2024-03-04 10:00");
  EXPECT_EQ(a.symbol, "es");
  EXPECT_EQ(a.side, "Long");
  EXPECT_EQ(a.qty, 2);
  EXPECT_EQ(a.fees, std::nullopt);  // the mapped fees column is the Commission column
  EXPECT_EQ(a.commission, 4.5);
  EXPECT_EQ(a.net_pnl, 95.5);
  // A stop of 0 means no stop, not a price.
  EXPECT_EQ(a.initial_stop, std::nullopt);
  EXPECT_EQ(a.target, 5020);
  EXPECT_EQ(a.multiplier, 50);
  EXPECT_EQ(a.currency, "USD");
  EXPECT_EQ(a.risk_followed, true);
  EXPECT_EQ(a.plan_followed, "no");
  // The cell is split at both semicolons and commas, and "nothing" is dropped because it matches
  // no known tag.
  EXPECT_THAT(a.mistakes, ElementsAre("moved-stop", "chased-entry"));
  EXPECT_EQ(a.exit_reason, "target");
  EXPECT_EQ(a.mindset, "calm");
  EXPECT_THAT(a.flags, ElementsAre("a", "b"));
  EXPECT_EQ(json::to_string(a.fills.get()), R"([{"qty":1}])");
  EXPECT_THAT(a.confluences, ElementsAre("A+"));
  EXPECT_EQ(a.trade_id, "T-1");

  const Trade& b = out.trades[1];
  EXPECT_EQ(b.date, "");
  // -50 cannot be a multiplier, so it is dropped without a flag or a warning.
  EXPECT_EQ(b.multiplier, std::nullopt);
  EXPECT_EQ(b.risk_followed, std::nullopt);
  EXPECT_EQ(b.plan_followed, "yes");
  EXPECT_TRUE(b.mistakes.empty());  // not read when the plan was followed
  EXPECT_EQ(b.exit_reason, "");
  EXPECT_EQ(b.mindset, "");
  EXPECT_EQ(b.fills.get(), boost::json::value("not json"));
  // The cell [1] is valid JSON, but its entry is a number and only text can be a confluence.
  EXPECT_TRUE(b.confluences.empty());
  // The reader adds these flags for what it could not use. "n/a" is flagged as an unreadable net
  // P&L, whereas the empty cell in row 5 is simply absent and leaves no flag.
  EXPECT_THAT(b.flags, ElementsAre("invalid-date", "missing-symbol", "invalid-broker-net"));

  const Trade& c = out.trades[2];
  EXPECT_EQ(c.fills.get(), boost::json::value(deep));
  EXPECT_TRUE(c.flags.empty());
  // With no Entry Time cell, the time inside the Date cell serves as the entry time.
  EXPECT_EQ(c.entry_time, "2024-03-05 11:00");
}

TEST(MappedTrades, FailsWhenEveryRowIsLeftOut) {
  auto table = table_of("Date,Symbol,Side,Entry,Exit\n2024-03-04, ES ,deposit,1,1\n2024-03-05,ES,Withdrawal,1,1");
  MappedRows out;
  auto r = read_mapped_trades(table, map_columns_by_alias(table.headers), false, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::validation("File must have at least a header row and one data row."));
  // The count is filled in even though the call fails, so it can be read next to the error.
  EXPECT_EQ(out.skipped, 2u);
}

TEST(MappedRows, WordsTagsAndSignatures) {
  struct Case {
    std::string_view cell, word;
  };
  // "in out" must not be taken for "in" merely because it starts that way; unknown words give an
  // empty string.
  for (auto [cell, word] : {Case{" OPEN ", "in"}, Case{"Out By", "out"}, Case{"in out", "in/out"}, Case{"x", ""}})
    EXPECT_EQ(open_close_word(cell), word) << cell;
  // Case, spaces and punctuation are ignored when matching, and the tag's own spelling is
  // returned.
  EXPECT_EQ(match_tag(mistake_tags(), " revenge / fomo "), "revenge-fomo");
  EXPECT_EQ(match_tag(exit_reason_tags(), "EARLY-PLAN"), "early-plan");
  Fill f;
  f.time = " 2024-03-04 09:30 ";
  f.symbol = "es";
  f.buy = true;
  f.qty = 2;
  f.price = 5012.25;
  // Trimming the time and upper-casing the symbol give the same fill the same text however a file
  // pads or writes it.
  EXPECT_EQ(fill_signature(f), "2024-03-04 09:30|ES|B|2|5012.25");
  f.buy = false;
  f.qty = 0.1;
  f.price = 1e20;
  // Numbers are written in full without an exponent, so 1e20 becomes 21 digits, and 0.1 shows no
  // rounding tail.
  EXPECT_EQ(fill_signature(f), "2024-03-04 09:30|ES|S|0.1|100000000000000000000");
}

}  // namespace
}  // namespace quillmark::core::import
