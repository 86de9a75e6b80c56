/*
 * Checks that cells turn into the expected text and that workbooks in six file kinds read into the
 * same rows. The tests load fixture files into strings, open them through open_workbook on a byte
 * view, then ask read_sheets for sheets by index and receive the rows in a callback. A failure may
 * surface at either step, so the tests for damaged files accept the error from whichever one
 * reports it. The xls test also changes TMPDIR for the whole process and must put it back before
 * it ends.
 */
#include "core/import/readers/workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "testing/temp_dir.h"

namespace quillmark::core::import {
namespace {

// Binary mode keeps the bytes as they are on disk. A fixture that cannot be opened gives an empty
// string here, so the mistake shows up later, in the test that uses it.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/workbooks/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The span does not own its bytes: the string passed in must outlive it, which is why the tests
// keep the file contents in named variables.
std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

Cell number(double v) {
  Cell c;
  c.kind = Cell::Kind::Float;
  c.number = v;
  return c;
}

Cell serial(double v, bool date1904 = false, bool duration = false) {
  Cell c;
  c.kind = Cell::Kind::DateTime;
  c.number = v;
  c.date1904 = date1904;
  c.duration = duration;
  return c;
}

Cell of_kind(Cell::Kind kind, std::string text = {}) {
  Cell c;
  c.kind = kind;
  c.text = std::move(text);
  return c;
}

TEST(CellText, EveryKindOfCell) {
  Cell integer = of_kind(Cell::Kind::Integer);
  integer.integer = -42;
  Cell yes = of_kind(Cell::Kind::Boolean);
  yes.boolean = true;
  struct Case {
    Cell cell;
    std::string text;
  };
  // In the 1900 system serial 45292 is 2024-01-01, and .5 adds twelve hours. The 1904 system
  // starts 1462 days later, so 43830.5 there is the same moment. A whole serial prints the date
  // alone, while 2024-02-30 is no real date and its text comes back unchanged.
  const Case cases[] = {
      {number(3.0), "3"},
      {number(1234.5), "1234.5"},
      {number(0.1), "0.1"},
      {number(-0.0), "0"},
      {number(1e15), "1000000000000000"},
      {number(1e20), "100000000000000000000"},
      {number(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {number(-std::numeric_limits<double>::infinity()), "-inf"},
      {integer, "-42"},
      {serial(45292.5), "2024-01-01 12:00:00"},
      {serial(45292), "2024-01-01"},
      {serial(45292.5 - 1462, true), "2024-01-01 12:00:00"},
      {serial(45292.0000000058), "2024-01-01 00:00:00"},  // half a millisecond rounds up, seconds shown
      {serial(59.5), "1900-02-28 12:00:00"},              // before the day 1900 counts that never was
      {serial(61), "1900-03-01"},
      {serial(1.5, false, true), "1.5"},                  // an elapsed time stays a number
      {serial(-1e7), "-10000000"},                        // no date: the number itself
      {yes, "true"},
      {of_kind(Cell::Kind::Text, "  ES \n"), "ES"},
      {of_kind(Cell::Kind::IsoDateTime, "2024-03-04T09:30:15.250"), "2024-03-04 09:30:15"},
      {of_kind(Cell::Kind::IsoDateTime, "2024-03-04T00:00:00"), "2024-03-04"},
      {of_kind(Cell::Kind::IsoDateTime, "2024-02-30T00:00:00"), "2024-02-30T00:00:00"},
      {of_kind(Cell::Kind::IsoDuration, "PT1H30M"), "PT1H30M"},
      {of_kind(Cell::Kind::Error, "#DIV/0!"), ""},
      {of_kind(Cell::Kind::Empty), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.text) << c.text;
}

TEST(OpenWorkbook, EveryKindGivesTheSameSheets) {
  // The 1904 file is held to the same dates as the others, so its serials must be read with their
  // own starting day.
  for (const char* name : {"trades.xlsx", "trades.xlsm", "trades-1904.xlsx", "trades.xlsb", "trades.ods", "trades.xls"}) {
    SCOPED_TRACE(name);
    // Declared before the book, so the buffer is destroyed after it.
    std::string bytes = fixture(name);
    auto book = open_workbook(bytes_of(bytes));
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Summary", "Trades"}));
    std::vector<SheetRows> sheets;
    std::size_t indices[] = {0, 1};
    auto read = (*book)->read_sheets(indices, [&](std::size_t, std::optional<SheetRows> rows) {
      // A failed ASSERT inside the lambda leaves the lambda and not the test. The sheet is then
      // not added, and the size check after the read stops the test.
      ASSERT_TRUE(rows);
      sheets.push_back(std::move(*rows));
    });
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0], (SheetRows{{"Quarterly summary", ""}, {"Total", "87.5"}}));
    const SheetRows& trades = sheets[1];
    ASSERT_EQ(trades.size(), 10u);
    // Short rows are filled up with empty texts to the width of the sheet, here the eight columns
    // of the header in row 5.
    EXPECT_EQ(trades[0], (std::vector<std::string>{"Account statement", "", "", "", "", "", "", ""}));
    EXPECT_EQ(trades[5], (std::vector<std::string>{"Date", "Symbol", "Side", "Qty", "Entry", "Exit", "P&L", "Comment"}));
    EXPECT_EQ(trades[6], (std::vector<std::string>{"2024-01-01 12:00:00", "ES", "Buy", "2", "5012.25", "5015.5", "162.5",
                                                   "late, \"fast\" exit"}));
    EXPECT_EQ(trades[7], (std::vector<std::string>{"2024-01-02", "NQ", "Sell", "1", "17000", "17075", "-75", ""}));
    EXPECT_EQ(trades[9].back(), "closing note");
  }
}

TEST(OpenWorkbook, DamagedAndHostileFilesFailWithADescription) {
  WorkbookLimits small;
  // 16 * 1024 * 1024 is 16777216, the number the expected message for bomb.xlsx repeats.
  small.unpacked_bytes = 16 * 1024 * 1024;
  struct Case {
    std::string bytes;
    WorkbookLimits limits;
    std::string error_part;
  };
  std::string xlsx = fixture("trades.xlsx");
  // The halved xlsx still begins like a ZIP file, but a ZIP directory sits at the end and is cut
  // off. The shortened xls has an empty error part because just the failure matters there, not its
  // wording.
  const Case cases[] = {
      {"hello, world", {}, "neither a ZIP package nor a compound file"},
      {xlsx.substr(0, xlsx.size() / 2), {}, "not a ZIP package"},
      {fixture("trades.xls").substr(0, 1024), {}, ""},
      {fixture("entity.xlsx"), {}, "declares a document type"},
      {fixture("bomb.xlsx"), small, "unpacks to more than the limit of 16777216 bytes"},
      {fixture("declared-bomb.xlsx"), {}, "sheet2.xml unpacks to more than the limit of 2147483648 bytes"},
  };
  for (const auto& c : cases) {
    auto book = open_workbook(bytes_of(c.bytes), c.limits);
    std::string error;
    if (!book) {
      error = book.error();
    } else {
      std::size_t all[] = {0, 1};
      // The array holds two indices and the span is cut to the number of sheets, so a fixture used
      // here may have at most two.
      auto read = (*book)->read_sheets(std::span(all, (*book)->sheet_names().size()),
                                       [](std::size_t, std::optional<SheetRows>) {});
      ASSERT_FALSE(read) << c.error_part;
      error = read.error();
    }
    // Searching for an empty text finds it at position 0, so a case with an empty error part
    // passes with whatever message it gets.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST(OpenWorkbook, RepeatedOdsRowsAreExpandedOnlyUpToTheCap) {
  std::string empty = fixture("empty-rows.ods");
  auto book = open_workbook(bytes_of(empty));
  ASSERT_TRUE(book) << book.error();
  std::size_t first[] = {0};
  // Starts without a value, so the check after the read also proves that the callback ran and was
  // given rows.
  std::optional<SheetRows> got;
  ASSERT_TRUE((*book)->read_sheets(first, [&](std::size_t, std::optional<SheetRows> rows) { got = std::move(rows); }));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());

  std::string flood = fixture("flood.ods");
  auto flooded = open_workbook(bytes_of(flood));
  // Opening succeeds even for this file: the cell cap is met while the sheets are read.
  ASSERT_TRUE(flooded);
  std::size_t both[] = {0, 1};
  auto read = (*flooded)->read_sheets(both, [](std::size_t, std::optional<SheetRows>) {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "a sheet holds more than 20000000 cells");
}

// Legacy workbooks are read in a child process from a private copy. FreeXL reads past a
// buffer of its own on the crafted file: the fault ends only the child (the sanitizer
// build stops it there) and this side gets a failure text; a build without the sanitizer
// may read it either way. The copy is gone whatever happened.
TEST(OpenWorkbook, XlsIsReadApartAndLeavesNothingBehind) {
  fixtures::TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. Later the pointer
  // is compared with null and not read again.
  std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  for (std::string bytes :
       {fixture("trades.xls"), fixture("trades.xls").substr(0, 700), fixture("freexl-overread.xls")}) {
    auto book = open_workbook(bytes_of(bytes));
    std::optional<std::string> error;
    if (!book) {
      error = book.error();
    } else {
      std::vector<std::size_t> all((*book)->sheet_names().size());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
      auto read = (*book)->read_sheets(all, [](std::size_t, std::optional<SheetRows>) {});
      if (!read) error = read.error();
    }
    // The book is still in scope here, so the directory must be empty once reading has ended and
    // not just after the book is destroyed.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    if (error) {
      EXPECT_FALSE(error->empty());
    }
    // The length identifies the shortened file, which must fail in every build.
    if (bytes.size() == 700) {
      EXPECT_TRUE(error.has_value());
    }
#if defined(__SANITIZE_ADDRESS__)
    if (bytes == fixture("freexl-overread.xls")) {
      EXPECT_TRUE(error.has_value());
    }
#endif
  }
  // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
  // The loop above uses EXPECT and not ASSERT, so a failed check still reaches this point.
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace quillmark::core::import
