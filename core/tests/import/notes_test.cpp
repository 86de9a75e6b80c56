/*
 * Checks the texts and JSON that tell a trader how an import went: notes on fills and open
 * positions, warnings about skipped rows and trades to review, the comparison with the file's own
 * total, and the short summary. Apart from describe_import, which returns its notes, the functions
 * add to vectors, counters or strings owned by the caller, so a test can pass the same objects
 * twice and see what has piled up. Expected texts are written out in full, so a changed word,
 * plural or number format fails here.
 */
#include "core/import/notes.h"

#include <gtest/gtest.h>

#include "core/import/fills.h"
#include "core/import/reading.h"
#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core::import {
namespace {

using Texts = std::vector<std::string>;
constexpr std::string_view kExplained =
    "This file lists individual fills; Quillmark builds trades from them. Each trade runs from flat to flat, and "
    "closing fills are matched to the oldest open fills first.";

// The side defaults to long because the notes do not mention it; only the JSON rows show it.
OpenPosition open(std::string symbol, double qty, bool long_side = true) {
  OpenPosition p;
  p.account = "A";
  p.symbol = std::move(symbol);
  p.qty = qty;
  p.long_side = long_side;
  return p;
}

TEST(ImportNotes, DescribeAFillsImport) {
  struct Case {
    std::size_t already, continued;
    std::vector<OpenPosition> open;
    Texts notes;  // after the explanation
  };
  // The symbol decides the unit: ESZ4 is shown by its root ES and counted in contracts, EURUSD and
  // EUR/USD are counted in lots, and AAPL has a bare number. Half a lot takes the plural, one lot
  // the singular, and a count of zero adds no note.
  const Case cases[] = {
      {0, 0, {}, {}},
      {1, 0, {}, {"1 fill was already imported, so left out."}},
      {3, 1, {}, {"3 fills were already imported, so left out.", "Continues 1 open position from an earlier import."}},
      {0, 2, {open("ESZ4", 1)}, {"Continues 2 open positions from an earlier import.",
                                 "1 open position (ES, 1 contract) will complete on a later import."}},
      {0, 0, {open("NQH5", 2), open("EURUSD", 0.5, false)},
       {"2 open positions (NQ, 2 contracts; EURUSD, 0.5 lots) will complete on a later import."}},
      {0, 0, {open("EUR/USD", 1.5)}, {"1 open position (EUR/USD, 1.5 lots) will complete on a later import."}},
      {0, 0, {open("AAPL", 10)}, {"1 open position (AAPL, 10) will complete on a later import."}},
      {0, 0, {open("EURUSD", 1)}, {"1 open position (EURUSD, 1 lot) will complete on a later import."}},
  };
  for (const auto& c : cases) {
    Texts expected{std::string(kExplained)};
    expected.insert(expected.end(), c.notes.begin(), c.notes.end());
    EXPECT_EQ(describe_import(c.already, c.continued, c.open), expected);
  }

  std::string rows;
  json::Writer out(rows);
  // JSON has no NaN, so an unknown quantity comes out as null.
  std::vector<OpenPosition> positions{open("ES", 2), open("NQ", std::nan(""), false)};
  write_open_position_rows(out, positions);
  EXPECT_EQ(rows, R"([{"account":"A","symbol":"ES","long":true,"qty":2.0},)"
                  R"({"account":"A","symbol":"NQ","long":false,"qty":null}])");
}

TEST(ImportNotes, FillsClosingPositionsFromBeforeTheFile) {
  const Texts builder{"Row 7: sell ES closes a position opened before this file; skipped", "Row 9: something else"};
  Texts warnings{"Row 2: No buy or sell"};
  std::size_t skipped = 1;
  std::vector<SkipReason> reasons{{"No buy or sell", 1}};
  // Only row 7 counts as skipped: its text gives way to the shorter reason, the count goes from 1
  // to 2, and the reason joins the list after the one already there. Row 9 passes through word for
  // word.
  take_builder_warnings(builder, true, warnings, skipped, reasons);
  EXPECT_EQ(warnings, (Texts{"Row 2: No buy or sell", "Row 7: Opened before this file's date range", "Row 9: something else"}));
  EXPECT_EQ(skipped, 2u);
  EXPECT_EQ(reasons, (std::vector<SkipReason>{{"No buy or sell", 1}, {"Opened before this file's date range", 1}}));
  take_builder_warnings(builder, true, warnings, skipped, reasons);
  EXPECT_EQ(reasons[1].count, 2u);  // one reason, counted again

  // Read through the column mapping: the builder's own words, nothing skipped.
  Texts mapped;
  std::size_t none = 0;
  std::vector<SkipReason> no_reasons;
  take_builder_warnings(builder, false, mapped, none, no_reasons);
  EXPECT_EQ(mapped, builder);
  EXPECT_EQ(none, 0u);
  EXPECT_TRUE(no_reasons.empty());
}

TEST(ImportNotes, ReviewWarningsAndTheFilesOwnTotal) {
  // The first trade keeps no flags and so brings no warning.
  std::vector<Trade> trades(3);
  trades[1].flags = {"point-value-unknown"};
  trades[2].flags = {"unknown-side", "pnl-review-required"};
  Texts warnings;
  add_review_warnings(Texts{"Trade 1", "Trade 3"}, trades, warnings);  // labels run short: the third is not named
  EXPECT_EQ(warnings, Texts{"Trade 3: review \u2014 point-value-unknown"});
  warnings.clear();
  add_review_warnings(Texts{"Row 2", "Row 3", "Row 4"}, trades, warnings);
  EXPECT_EQ(warnings[1], "Row 4: review \u2014 unknown-side, pnl-review-required");

  std::vector<Trade> ten(10);
  for (auto& t : ten) t.net_pnl = 10.01;
  struct Case {
    double total;
    bool matches;
    Texts warnings;
  };
  // The ten trades add up to 100.10. A total of 99.96 is 0.14 away and still matches; 99.90 is
  // 0.20 away and does not. NaN is within no tolerance, so it is reported as a mismatch.
  const Case cases[] = {
      {100.00, true, {}},
      {99.96, true, {}},
      {99.90, false,
       {"The file's own total is 99.90; the trades read add up to 100.10. Check the trades before importing."}},
      {std::nan(""), false,
       {"The file's own total is nan; the trades read add up to 100.10. Check the trades before importing."}},
  };
  for (const auto& c : cases) {
    Texts out;
    EXPECT_EQ(check_file_total(ten, out, c.total), c.matches) << c.total;
    EXPECT_EQ(out, c.warnings);
  }
  std::vector<Trade> with_unpriced = ten;
  with_unpriced.emplace_back();  // no P&L: left out of the sum, counted in the tolerance
  Texts out;
  // The gap is 0.155 both times: too wide for ten trades, within the tolerance for eleven.
  EXPECT_FALSE(check_file_total(ten, out, 99.945));
  EXPECT_TRUE(check_file_total(with_unpriced, out, 99.945));
}

TEST(ImportNotes, Summary) {
  std::string text;
  json::Writer out(text);
  std::vector<SkipReason> reasons{{"Opened before this file's date range", 1}};
  write_import_summary(out, 4, reasons, 2);
  EXPECT_EQ(text, R"({"trades":4,"skipped":[{"reason":"Opened before this file's date range","count":1}],"duplicates":2})");
  text.clear();
  // An import without trades still writes its keys, with an empty list instead of null.
  json::Writer empty(text);
  write_import_summary(empty, 0, {}, 0);
  EXPECT_EQ(text, R"({"trades":0,"skipped":[],"duplicates":0})");
}

}  // namespace
}  // namespace quillmark::core::import
