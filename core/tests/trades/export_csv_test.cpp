// The trade CSV export: the mark and header, number forms, guarded and quoted text cells.
#include "core/trades/export_csv.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

namespace {

// Pins the exported CSV text byte for byte, from the UTF-8 mark and header row down to the form of
// single cells. Expected records are spelled out as literals, and row_of cuts off what precedes
// the record so that a test compares one trade. The header literal ends with its newline because
// its length also gives the offset where the record begins.
constexpr std::string_view kHeader =
    "Trade ID,Date,Symbol,Side,Lots,Entry Price,Exit Price,Fees,Net P&L,Stop,Target,Entry Time,Exit Time,"
    "Multiplier,Account,Symbol Raw,Currency,Gross P&L,Commission,Swap,Ticket,Session,P&L Source,Setup,Notes,"
    "Emotional State,Thesis,Entry Thesis,Exit Thesis,Execution,Risk Followed\n";

// The record of one trade, without the mark and header.
std::string row_of(const Trade& t) {
  std::string csv = trades_csv({t});
  // The mark EF BB BF takes 3 bytes. The cut goes by length alone; the first test is what checks
  // the bytes skipped here.
  return csv.substr(3 + kHeader.size());
}

TEST(TradeExport, NoTradesGiveTheMarkAndHeader) {
  EXPECT_EQ(trades_csv({}), "\xEF\xBB\xBF" + std::string(kHeader));
  EXPECT_EQ(trade_export_headers().size(), 31u);
}

TEST(TradeExport, WritesEveryColumnInOrder) {
  Trade t;
  t.trade_id = "id-1";
  t.date = "2024-01-05 09:30:00";
  t.symbol = "NQ";
  t.side = "Long";
  t.qty = 2;
  t.entry = 0.5;
  t.exit = -12.25;
  // Very small and very large values must come out as plain decimals, here 0.0000001 and a 1 with
  // 21 zeros, with no exponent.
  t.fees = 0.0000001;
  t.net_pnl = 55.8;
  t.initial_stop = 1e21;
  t.entry_time = "2024-01-05 09:30:00";
  t.multiplier = 20;
  t.account = "acc";
  t.currency = "USD";
  t.pnl_source = "manual-net";
  t.risk_followed = true;
  EXPECT_EQ(row_of(t),
            "id-1,2024-01-05 09:30:00,NQ,Long,2,0.5,-12.25,0.0000001,55.8,1000000000000000000000,,"
            "2024-01-05 09:30:00,,20,acc,,USD,,,,,,manual-net,,,,,,,,Yes\n");
}

TEST(TradeExport, TextCellsAreGuardedAndQuoted) {
  struct Case { std::function<void(Trade&)> set; std::string row; };
  const std::string blank24(24, ',');
  // Notes is column 25 of 31, so 24 commas precede it and 6 follow. The guard comes before the
  // quoting: ="a,b" first gains an apostrophe, then is wrapped with its quotes doubled. Only text
  // is guarded, so the number -3 stays bare while the note -5 does not.
  const Case cases[] = {
      {[](Trade& t) { t.notes = "=SUM(A1)"; }, ",,,,,,,,,,,,,,,,,,,,,,,,'=SUM(A1),,,,,,\n"},
      {[](Trade& t) { t.notes = "-5"; }, ",,,,,,,,,,,,,,,,,,,,,,,,'-5,,,,,,\n"},
      {[](Trade& t) { t.currency = "=X"; }, ",,,,,,,,,,,,,,,,'=X,,,,,,,,,,,,,,\n"},
      {[](Trade& t) { t.date = "+1"; t.side = "@x"; t.exit_time = "\tx"; }, ",'+1,,'@x,,,,,,,,,'\tx,,,,,,,,,,,,,,,,,,\n"},
      {[](Trade& t) { t.notes = "a,b"; }, ",,,,,,,,,,,,,,,,,,,,,,,,\"a,b\",,,,,,\n"},
      {[](Trade& t) { t.notes = "line\nbreak"; }, ",,,,,,,,,,,,,,,,,,,,,,,,\"line\nbreak\",,,,,,\n"},
      {[](Trade& t) { t.notes = "say \"hi\""; }, ",,,,,,,,,,,,,,,,,,,,,,,,\"say \"\"hi\"\"\",,,,,,\n"},
      {[](Trade& t) { t.notes = "=\"a,b\""; }, ",,,,,,,,,,,,,,,,,,,,,,,,\"'=\"\"a,b\"\"\",,,,,,\n"},
      {[](Trade& t) { t.risk_followed = false; t.net_pnl = -3; }, ",,,,,,,,-3,,,,,,,,,,,,,,,,,,,,,,No\n"},
      {[](Trade&) {}, std::string(30, ',') + "\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Trade t;
    cases[i].set(t);
    EXPECT_EQ(row_of(t), cases[i].row) << "case " << i;
  }
}

}  // namespace
