/*
 * Builds small HTML reports out of row strings, runs them through parse_html_statement and checks
 * which table comes back, under which column names and with which rows. Two tests start from a
 * stored report instead, and one of them goes on through read_import_source and preview_import to
 * see the platform detected. The row helpers nest: tr makes the markup, and title, kTradeHeader
 * and trade_row are rows made with it, so a report is a plain concatenation whose order matters. A
 * one-cell title row names the table below it, and that name can change both the choice of table
 * and its column titles.
 */
#include "core/import/readers/html_statement.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>

#include "core/clock.h"
#include "core/import/preview.h"
#include "core/import/readers/source.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

using Cells = std::vector<std::string>;

// Compared as a whole string, so a change of wording in the reader has to be made here too.
constexpr std::string_view kNoTable =
    "No table of trades was found in this HTML file. Save the report from the platform again, or export it as CSV.";

// A missing fixture gives an empty string rather than an error, so it shows up later as a failed
// parse. Binary mode keeps the bytes as they are on disk.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/statements/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One report row of closed cells.
std::string tr(std::initializer_list<std::string_view> cells) {
  std::string out = "<tr>";
  // Cell text goes in unescaped on purpose: the cell text cases pass entities, tags and half-open
  // markup through here.
  for (auto c : cells) out.append("<td>").append(c).append("</td>");
  return out + "</tr>\n";
}

std::string title(std::string_view text) { return tr({text}); }

const std::string kTradeHeader = tr({"Time", "Symbol", "Type", "Volume", "Price", "Profit"});
// The six cells follow the column order of kTradeHeader, so a change to one needs the same change
// to the other.
std::string trade_row(std::string_view time, std::string_view symbol = "EURUSD") {
  return tr({time, symbol, "buy", "1", "1.1", "5"});
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// parse the caller gets an empty table, so callers check the header or row count before they index
// into it.
StatementTable parse_ok(const std::string& report) {
  auto table = parse_html_statement(report);
  EXPECT_TRUE(table) << table.error().message;
  return table ? *table : StatementTable{};
}

TEST(HtmlStatement, ReadsThePositionsOfAPlatformReport) {
  // The expected titles are the renamed ones: the two time and two price columns are told apart as
  // open and close, and the profit column reads "Gross P&L".
  auto table = parse_ok(fixture("mt5-report.html"));
  EXPECT_EQ(table.header, (Cells{"Open Time", "Ticket", "Symbol", "Type", "Volume", "Open Price", "S / L", "T / P",
                                 "Close Time", "Close Price", "Commission", "Swap", "Gross P&L"}));
  ASSERT_EQ(table.row_count(), 2u);
  // The hidden cell in front of the first position is left out.
  EXPECT_EQ(table.row(0), (Cells{"2024.03.15 09:30:00", "7001", "EURUSD", "buy", "1.00", "1.08500", "1.08000",
                                  "1.09500", "2024.03.15 09:45:00", "1.08600", "-7.00", "0.00", "100.00"}));
  EXPECT_EQ(table.cell(1, 2), "GBPUSD");
}

TEST(HtmlStatement, PlatformReportPreviewsAsMetaTrader) {
  const std::string report = fixture("mt5-report.html");
  // The upper-case extension also checks that the file type is matched without regard to case.
  auto source = read_import_source("ReportHistory.HTML", std::as_bytes(std::span(report.data(), report.size())), {});
  ASSERT_TRUE(source) << source.error().message;
  const auto& csv = std::get<SourceTable>(*source);
  EXPECT_EQ(csv.kind, "html");

  // Pins today to the day after the trades in the report, so the preview doesn't depend on when
  // the test runs.
  FixedClock clock(std::chrono::sys_days{std::chrono::year{2024} / 3 / 16});
  set_default_clock(&clock);
  Database db = fixtures::memory_workspace();
  auto reply = preview_import(db, csv.csv_text, nullptr, {});
  // Has to come before the ASSERT below, which leaves the test on failure: the default clock would
  // then still point at a local that is gone.
  set_default_clock(nullptr);
  ASSERT_TRUE(reply) << reply.error().message;
  auto v = json::parse(*reply)->as_object();
  // The comparison is on text, so key order counts as well. The long confidence is 0.9 held as a
  // float and printed as a double.
  EXPECT_EQ(json::to_string(v.at("detected")),
            R"({"id":"mt5","name":"MetaTrader 5","confidence":0.8999999761581421,"beta":false})");
  EXPECT_EQ(v.at("rowCount").as_int64(), 2);
}

TEST(HtmlStatement, ChoosesTheTableOfTrades) {
  const std::string positions = title("Positions") + kTradeHeader + trade_row("2024-03-15 09:30:00");
  const std::string history = title("History") +
                              tr({"Symbol", "Opening Direction", "Closing Direction", "Volume", "Price", "Time"}) +
                              tr({"EURUSD", "buy", "sell", "1", "1.1", "2024-03-15 10:00:00"});
  // The extra S/L column gives this table a higher score than positions, and it has two rows to
  // one. Its title is an ordinary one, so its first column stays "Time".
  const std::string bigger = title("Results") + tr({"Time", "Symbol", "Type", "Volume", "Price", "Profit", "S/L"}) +
                             trade_row("2024-03-15 09:30:00") + trade_row("2024-03-15 09:31:00");
  struct Case {
    std::string name, report;
    std::string first_header;
    std::size_t rows;
    std::string symbol = "";  // of the first row, when it tells the tables apart
  };
  // First header and row count together identify the winner. In "higher score", table A has two
  // rows and B has one but also an S/L column, so a count of 1 means B won and score is weighed
  // before rows. In "equal: the later" both give "Time" and 1, so only the symbol BBB can tell
  // them apart.
  const Case cases[] = {
      {"history with a closing direction wins", positions + history, "Symbol", 1},
      {"positions win over a higher score", bigger + positions, "Open Time", 1},
      {"a history without closing direction is an ordinary table",
       positions + title("History") + tr({"Time", "Symbol", "Type", "Volume"}) +
           tr({"2024-03-15 10:00:00", "ES", "buy", "1"}),
       "Open Time", 1},
      // Without a special title: the highest score, then more rows, then the later one.
      {"higher score", title("A") + kTradeHeader + trade_row("2024-03-15 09:30:00") + trade_row("2024-03-15 09:31:00") +
                           title("B") + tr({"Time", "Symbol", "Type", "Volume", "Price", "Profit", "S/L"}) +
                           tr({"2024-03-15 09:30:00", "ES", "buy", "1", "1", "1", "0.9"}),
       "Time", 1},
      {"more rows", title("A") + kTradeHeader + trade_row("2024-03-15 09:30:00") + title("B") + kTradeHeader +
                        trade_row("2024-03-15 09:30:00") + trade_row("2024-03-15 09:31:00"),
       "Time", 2},
      {"equal: the later", title("A") + kTradeHeader + trade_row("2024-03-15 09:30:00", "AAA") + title("B") +
                               kTradeHeader + trade_row("2024-03-15 09:30:00", "BBB"),
       "Time", 1, "BBB"},
  };
  for (const auto& c : cases) {
    auto table = parse_ok(c.report);
    // Stops before header[0] is read from the empty table that parse_ok returns on failure.
    ASSERT_FALSE(table.header.empty()) << c.name;
    EXPECT_EQ(table.header[0], c.first_header) << c.name;
    EXPECT_EQ(table.row_count(), c.rows) << c.name;
    if (!c.symbol.empty()) {
      EXPECT_EQ(table.cell(0, 1), c.symbol) << c.name;
    }
  }
}

TEST(HtmlStatement, RenamesShortTitlesOfDealsAndClosedTransactions) {
  // Time and Price each appear twice, so the new name depends on the occurrence: the first Time
  // becomes "Open Time", the second "Close Time". Deal and Position both become "Ticket", so
  // renamed titles need not be unique.
  const std::string rows = tr({"Time", "Deal", "Position", "Price", "Time", "Price", "Profit", "Symbol"}) +
                           tr({"2024-03-15 09:30:00", "1", "2", "1.1", "2024-03-15 10:00:00", "1.2", "5", "EURUSD"});
  const Cells renamed{"Open Time", "Ticket", "Ticket", "Open Price", "Close Time", "Close Price", "Gross P&L", "Symbol"};
  EXPECT_EQ(parse_ok(title("Deals") + rows).header, renamed);
  EXPECT_EQ(parse_ok(title("Closed Transactions:") + rows).header, renamed);
  // The same rows under another title keep their short names, which shows that the title triggers
  // the renaming and not the columns.
  EXPECT_EQ(parse_ok(title("Trades") + rows).header[0], "Time");
}

TEST(HtmlStatement, KeepsDataRowsOfAnOpenTable) {
  const std::string report = title("Results") + kTradeHeader + trade_row("2024-03-15 09:30:00") +
                             tr({"Totals", "", "", "", "", "10"}) +                  // stays
                             tr({"Subtotal", "", "", "", "", "10"}) +                // skipped, table stays open
                             tr({"1/2/2024", "ES", "buy", "1", "1", "1"}) +          // a short date still reads
                             tr({"12", "ES", "buy", "1", "1", "1"}) +                // not a date: skipped
                             tr({"EURUSD", "buy", "1", "1", "5", "15.03.2024 10:00"}) +  // a date-time cell
                             tr({"a", "b", "c"}) +                                   // closes the table
                             trade_row("2024-03-15 11:00:00");
  auto table = parse_ok(report);
  // The four rows are the 09:30 trade, Totals, 1/2/2024 and EURUSD. The 11:00 trade is well formed
  // but follows the three-cell row that closed the table, so a fifth row would mean the table had
  // stayed open.
  ASSERT_EQ(table.row_count(), 4u);
  EXPECT_EQ(table.cell(1, 0), "Totals");
  EXPECT_EQ(table.cell(2, 0), "1/2/2024");
  EXPECT_EQ(table.cell(3, 0), "EURUSD");
}

TEST(HtmlStatement, ReadsCellText) {
  struct Case {
    std::string_view cell, text;
  };
  // The order of steps shows in the results. Tags go before entities are decoded, so "&am<b>p;"
  // joins up to "&amp;" and gives "&". Entities are decoded once, so "&amp;lt;" stops at "&lt;".
  // No-break spaces count as white space when runs are collapsed to one space and the ends
  // trimmed.
  const Case cases[] = {
      {"<b>Gross</b>&nbsp;&amp; net", "Gross & net"},
      {"&amp;lt;", "&lt;"},
      {"&am<b>p;", "&"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&#39;&#160;x", "<b> \"q\" 's' x"},
      {"  a \n\t b\xC2\xA0\xC2\xA0 c ", "a b c"},
      {"a > b", "a b"},
      {"a <span", "a"},
      {"<font color=red>-1.50</font>", "-1.50"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The note is the fourth column of an otherwise valid trade, so the row is accepted whatever
    // the cell under test holds, even nothing.
    auto table = parse_ok(title("X") + tr({"Time", "Symbol", "Type", "Note"}) +
                          tr({"2024-03-15 09:30:00", "ES", "buy", c.cell}));
    ASSERT_EQ(table.row_count(), 1u) << c.cell;
    EXPECT_EQ(table.cell(0, 3), c.text) << c.cell;
  }
}

TEST(HtmlStatement, ReadsLooseMarkup) {
  const Cells header{"Time", "Symbol", "Type"};
  struct Case {
    std::string name, report;
    Cells row;
  };
  // Each report must give the same three columns and a single row. The hidden cell matters for
  // alignment: its row has four cells under three titles, and counting it would shift the date
  // under Symbol. The last case ends inside a tag, which must not add a fourth, empty cell.
  const Case cases[] = {
      {"tags in capitals", "<TR><TH>Time</TH><TH>Symbol</TH><TH>Type</TH></TR><TR><TD>2024-03-15 09:30</TD>"
                           "<TD>ES</TD><TD>buy</TD></TR>",
       {"2024-03-15 09:30", "ES", "buy"}},
      {"unclosed cells and rows", "<tr><td>Time<td>Symbol<td>Type<tr><td>2024-03-15 09:30<td>ES<td>buy",
       {"2024-03-15 09:30", "ES", "buy"}},
      {"a hidden cell", "<tr><td>Time<td>Symbol<td>Type<tr><td style='display:none' class=hidden>x<td>2024-03-15 09:30"
                        "<td>ES<td>buy",
       {"2024-03-15 09:30", "ES", "buy"}},
      // Text after a row's end is no part of its last cell.
      {"text after a row's end", "<tr><td>Time<td>Symbol<td>Type</tr><tr><td>2024-03-15 09:30<td>ES<td>buy</tr>"
                                 " stray <td>junk",
       {"2024-03-15 09:30", "ES", "buy"}},
      {"a start tag without its end", "<tr><td>Time<td>Symbol<td>Type<tr><td>2024-03-15 09:30<td>ES<td>buy<td class",
       {"2024-03-15 09:30", "ES", "buy"}},
  };
  for (const auto& c : cases) {
    auto table = parse_ok(c.report);
    EXPECT_EQ(table.header, header) << c.name;
    ASSERT_EQ(table.row_count(), 1u) << c.name;
    EXPECT_EQ(table.row(0), c.row) << c.name;
  }
}

TEST(HtmlStatement, RefusesReportsWithoutATableOfTrades) {
  // All of these end in the same message, whether the input is empty, has no table, or has rows
  // that don't qualify. The last one has a date in its data row, which isn't enough without known
  // column titles.
  const std::string reports[] = {
      "",
      "<html><body>No trades</body></html>",
      title("Summary") + tr({"Balance:", "10 000.00"}) + tr({"Equity", "10 100.00"}),
      // A header without any data row.
      kTradeHeader,
      // Cells that no alias knows.
      tr({"Alpha", "Beta", "Gamma"}) + tr({"2024-03-15 09:30", "x", "y"}),
  };
  for (const auto& r : reports) {
    auto table = parse_html_statement(r);
    ASSERT_FALSE(table) << r;
    EXPECT_EQ(table.error().message, kNoTable);
  }
}

}  // namespace
}  // namespace quillmark::core::import
