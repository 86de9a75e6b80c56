#include "core/import/csv_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "testing/import_files.h"

namespace quillmark::core::import {
namespace {

using Records = std::vector<std::vector<std::string>>;

TEST(CsvReader, RecordsFieldsAndQuotes) {
  struct Case {
    std::string_view in;
    char delimiter;
    Records out;
  };
  const Case cases[] = {
      {"a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}},
      // Every field trimmed; ragged records kept.
      {" a , b \n1\n1,2,3", ',', {{"a", "b"}, {"1"}, {"1", "2", "3"}}},
      // CR, LF and CRLF all end a record; a blank line is no record.
      {"a\rb\r\nc\n\n\r\nd", ',', {{"a"}, {"b"}, {"c"}, {"d"}}},
      // A line of spaces is blank too; a line of delimiters is a record of empty fields.
      {"a\n   \n,,\nb", ',', {{"a"}, {"", "", ""}, {"b"}}},
      // Quoted fields: delimiters, line breaks and doubled quotes inside.
      {"\"x,y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z", ',', {{"x,y", "say \"hi\""}, {"two\nlines", "z"}}},
      // A quote opens a quoted field only as its first character.
      {"ab\"c,\"d\" e\n 'x' ,\"q", ',', {{"ab\"c", "d e"}, {"'x'", "q"}}},
      // Text after a closing quote is kept, quotes in it are plain.
      {"\"ab\"cd,\"ab\"c\"d\"", ',', {{"abcd", "abc\"d\""}}},
      // An unterminated quote runs to the end of the text.
      {"a,\"open\nrest,of,it", ',', {{"a", "open\nrest,of,it"}}},
      // Leading white space before a quote: the quote is an ordinary character.
      {"a; \"b;c\"", ';', {{"a", "\"b", "c\""}}},
      {"", ',', {}},
      {"x\ty\n1\t2\n", '\t', {{"x", "y"}, {"1", "2"}}},
      {"\"\"", ',', {{""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_csv_records(c.in, c.delimiter), c.out) << c.in;
}

TEST(CsvTable, FindsTheTableBlock) {
  struct Case {
    std::string_view in, block;
  };
  const Case cases[] = {
      // A delimiter on the first line: the whole text.
      {"a,b\n1,2", "a,b\n1,2"},
      // Title, comma table, blank, second title, semicolon table of no more lines: the first.
      {"Report\na,b\n1,2\n3,4\n\nOrders\nc;d\n5;6\n", "a,b\n1,2\n3,4"},
      // A longer later section wins.
      {"Report\na,b\n1,2\n\nOrders\nc;d\n5;6\n7;8", "c;d\n5;6\n7;8"},
      // A blank line after the first title: its table opens no run, the second does.
      {"Report\n\na,b\n1,2\n3,4\n\nOrders\nc;d\n5;6", "c;d\n5;6"},
      // Without a second section: no run at all, the whole text.
      {"Report\n\na,b\n1,2", "Report\n\na,b\n1,2"},
      {"just words\nmore words", "just words\nmore words"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_table_block(c.in), c.block) << c.in;
}

TEST(CsvTable, SniffsTheDelimiter) {
  struct Case {
    std::string_view first_line;
    char delimiter;
  };
  const Case cases[] = {
      {"a;b;c,d", ';'}, {"a,b;c", ','}, {"abc", ','}, {"a\tb\tc,d;e", '\t'},
      // Two bars do not beat two semicolons; only the first line counts.
      {"a|b|c;d;e,f", ';'}, {"a|b|c\n;;;;", '|'}, {"a,b\r\n;;;", ','},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_delimiter(c.first_line), c.delimiter) << c.first_line;
}

TEST(CsvTable, ReadsTheImportTable) {
  auto read = read_import_table("\xEF\xBB\xBF\xEF\xBB\xBF  Date , Qty\n2024-03-04,\xEF\xBB\xBF" "1\n,,\n\n2024-03-05,2\n");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->delimiter, ',');
  EXPECT_EQ(read->table.headers, (std::vector<std::string>{"Date", "Qty"}));
  ASSERT_EQ(read->table.rows.size(), 2u);
  // The inner byte order mark stays; the record of delimiters only is dropped but counted,
  // the blank line is not a record.
  EXPECT_EQ(read->table.rows[0], (ImportRow{2, {"2024-03-04", "\xEF\xBB\xBF" "1"}}));
  EXPECT_EQ(read->table.rows[1], (ImportRow{4, {"2024-03-05", "2"}}));
  EXPECT_EQ(read->table.rows[1].cell(5), "");

  auto blank_between = read_import_table("a\n1\n\n2");
  ASSERT_TRUE(blank_between);
  EXPECT_EQ(blank_between->table.rows[0].number, 2u);
  EXPECT_EQ(blank_between->table.rows[1].number, 3u);

  auto semicolons = read_import_table("Statement\nx;y\n1;2");
  ASSERT_TRUE(semicolons);
  EXPECT_EQ(semicolons->delimiter, ';');
  EXPECT_EQ(semicolons->table.headers, (std::vector<std::string>{"x", "y"}));
}

// The cells outlive the text they were read from, and a copy of the table outlives the
// table, quoted cells included (their characters are moved while reading).
TEST(CsvTable, CellsLiveAsLongAsAnyCopyOfTheTable) {
  std::optional<ImportTable> copy;
  {
    std::string text = "Symbol,Note,Qty\n\"ES\",\"say \"\"hi\"\"\", 2 \nNQ,\"a,b\",3\n";
    auto read = read_import_table(text);
    ASSERT_TRUE(read) << read.error().message;
    text.assign(text.size(), 'x');
    copy = read->table;
  }
  EXPECT_EQ(copy->headers, (std::vector<std::string>{"Symbol", "Note", "Qty"}));
  ASSERT_EQ(copy->rows.size(), 2u);
  EXPECT_EQ(copy->rows[0], (ImportRow{2, {"ES", "say \"hi\"", "2"}}));
  EXPECT_EQ(copy->rows[1], (ImportRow{3, {"NQ", "a,b", "3"}}));
}

// A caller that keeps its text may let the cells view it: a text without quotes is then
// read where it lies, into the same table, row numbers and rows left out as a copy gives.
TEST(CsvTable, ViewsAQuoteFreeTextAsACopyReadsIt) {
  const std::string_view texts[] = {
      "a,b\n1,2",
      " a , b \n1\n1,2,3\n",
      "a,b\rb,1\r\nc,2\n\n\r\nd,3\r\n",
      "Date,Qty\n   \n,,\n2024-03-04, 1 ,\n\t\n5,6,",
      "\xEF\xBB\xBF Date;Qty;Price\n2024-03-04;1;5\n\nOrder;Volume;State\n7;1;filled\n",
      "Date,Qty\n2024-03-04,1\n,\nBalance,\n,100",
      "Report\n\nPositions\nDate,Qty\n1,2\n\nDeals\nTime,Deal\n1,2\n3,4\n",
      "x\ty\n1\t2\n\t\n",
      "Date,Note\nab'c,d e\n",
  };
  for (std::string_view text : texts) {
    auto copied = read_import_table(text);
    auto viewed = read_import_table(text, true);
    ASSERT_TRUE(copied && viewed) << text;
    EXPECT_EQ(viewed->table, copied->table) << text;
    EXPECT_EQ(viewed->delimiter, copied->delimiter) << text;
    EXPECT_EQ(viewed->rows_left_out, copied->rows_left_out) << text;
    for (const auto& row : viewed->table.rows)
      for (std::string_view cell : row.cells)
        if (!cell.empty()) EXPECT_TRUE(cell.data() >= text.data() && cell.data() < text.data() + text.size()) << text;
  }
  // A text with a quote is still read from a copy.
  std::string quoted = "a,b\n\"x,y\",2\n";
  auto viewed = read_import_table(quoted, true);
  ASSERT_TRUE(viewed);
  EXPECT_EQ(viewed->table.rows.at(0).cell(0), "x,y");
}

// A statement that opens with its header row and holds more tables below: only the first
// is read, and the rows below are counted. A blank row inside one table ends nothing.
TEST(CsvTable, ReadsOnlyTheFirstOfSeveralTables) {
  auto read = read_import_table(fixtures::fixture_text("imports/two-tables.csv"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->table.headers.at(1), "Position");
  ASSERT_EQ(read->table.rows.size(), 2u);
  EXPECT_EQ(read->table.rows[1].cell(1), "5002");
  EXPECT_EQ(read->rows_left_out, 7u);  // two titles, two header rows, three rows of orders and deals

  auto one = read_import_table(fixtures::fixture_text("imports/blank-inside-one-table.csv"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->table.rows.size(), 3u);
  EXPECT_EQ(one->rows_left_out, 0u);
  EXPECT_EQ(one->table.rows[2].number, 5u);  // the row of empty cells counts, the empty line does not

  struct Case {
    std::string_view text;
    std::size_t rows, left_out;
  };
  const Case cases[] = {
      // A header row of another table right after the blank row, with no title.
      {"Date,Qty,Price\n2024-03-04,1,5\n\nOrder,Volume,State\n7,1,filled\n", 1, 2},
      // The same header again is the same table.
      {"Date,Qty,Price\n2024-03-04,1,5\n\nDate,Qty,Price\n2024-03-05,1,6\n", 3, 0},
      // A one-column table has no titles to tell from its rows.
      {"a\n1\n\n2", 2, 0},
      // Workbook rows of empty cells are blank rows too.
      {"Date,Qty\n2024-03-04,1\n,\nBalance,\n,100\n", 1, 2},
      // Titled sections keep their own rule: the longest section wins.
      {"Report\n\nPositions\nDate,Qty\n1,2\n\nDeals\nTime,Deal\n1,2\n3,4\n", 2, 0},
  };
  for (const auto& c : cases) {
    auto r = read_import_table(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->table.rows.size(), c.rows) << c.text;
    EXPECT_EQ(r->rows_left_out, c.left_out) << c.text;
  }
}

TEST(CsvTable, RefusesEmptyAndOversizedText) {
  // Byte order marks count only at the very start; white space goes after them.
  for (std::string_view empty : {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF \n\t "}) {
    auto r = read_import_table(empty);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::validation("Empty CSV"));
  }
  std::string big(kMaxCsvBytes, 'a');
  big[1] = ',';
  big[2] = '\n';
  EXPECT_TRUE(read_import_table(big));
  big += 'a';
  auto r = read_import_table(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::validation("CSV exceeds the 50 MiB import limit"));
}

TEST(CsvTable, NormalisesHeadersAndMakesTheMappingKey) {
  EXPECT_EQ(normalize_header("Net P&L"), "netpl");
  EXPECT_EQ(normalize_header("Avg. Fill Price"), "avgfillprice");
  EXPECT_EQ(normalize_header("B/S"), "bs");
  EXPECT_EQ(normalize_header("ÉCHANGE Qty"), "changeqty");
  EXPECT_EQ(mapping_key({" Date ", "Qty"}), R"(["date","qty"])");
  EXPECT_EQ(mapping_key({"Prix \"Moyen\"\\", "ÉTAT"}), R"(["prix \"moyen\"\\","état"])");
  EXPECT_EQ(mapping_key({}), "[]");
}

}  // namespace
}  // namespace quillmark::core::import
