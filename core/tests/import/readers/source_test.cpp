/*
 * Feeds file names and bytes to read_import_source and checks the three ways it can end: a table
 * as CSV text, a refusal that is still a successful result, or an error message. The helpers read,
 * table_of and error_of wrap the call and unpack that result, so most checks fit on one line. Text
 * decoding is also tested directly through decode_import_text. Workbooks come from stored fixtures
 * that must all turn into the same CSV text, kTradesCsv.
 */
#include "core/import/readers/source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quillmark::core::import {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMARK_TEST_FIXTURES) + "/fixtures/workbooks/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The span only borrows the characters, so the string behind it must live until the call that
// reads it is over.
std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Leaving out the sheet lets the reader choose one; a name restricts it to that sheet.
Result<SourceOutcome> read(std::string_view name, std::string_view bytes, std::optional<std::string> sheet = {}) {
  return read_import_source(name, bytes_of(bytes), sheet);
}

// The placeholder lets a comparison with an expected message fail readably instead of asking a
// success for its error. A refusal gives the placeholder too, since it isn't an error.
std::string error_of(const Result<SourceOutcome>& r) { return r ? std::string("(no error)") : r.error().message; }

// Null for an error and for a refusal alike. The pointer leads into the result, so one taken from
// a temporary may be used only within the same statement.
const SourceTable* table_of(const Result<SourceOutcome>& r) { return r ? std::get_if<SourceTable>(&*r) : nullptr; }

constexpr const char* kNoTable =
    "No table of trades was found in this HTML file. Save the report from the platform again, or export it as CSV.";
constexpr const char* kFileType = "This file type can't be imported. Export as CSV, HTML or XLSX.";
constexpr const char* kTooLarge = "The file is larger than the 50 MB import limit.";

// Pins the CSV writing rules: a field with a comma or quotes is quoted and its quotes doubled, an
// empty last field keeps its comma, and a blank row stays as an empty line. Seven commas put the
// closing note in the eighth column, Comment.
const std::string kTradesCsv =
    "Date,Symbol,Side,Qty,Entry,Exit,P&L,Comment\n"
    "2024-01-01 12:00:00,ES,Buy,2,5012.25,5015.5,162.5,\"late, \"\"fast\"\" exit\"\n"
    "2024-01-02,NQ,Sell,1,17000,17075,-75,\n"
    "\n"  // the blank row above the note
    ",,,,,,,closing note\n";

TEST(ReadImportSource, TypeComesFromTheExtension) {
  std::string xlsx = fixture("trades.xlsx");
  ASSERT_TRUE(table_of(read("Trades.XLSX", xlsx)));
  EXPECT_EQ(table_of(read("Trades.XLSX", xlsx))->kind, "excel");
  // The message about a missing table shows that the mixed-case extension reached the HTML reader;
  // an unknown type would give kFileType.
  EXPECT_EQ(error_of(read("report.Htm", "<table></table>")), kNoTable);
  EXPECT_EQ(error_of(read("export.TSV", "a\tb\n")), kFileType);
  EXPECT_EQ(error_of(read("report", "a,b\n")), kFileType);
  // A bare "csv" without a dot is accepted as the type, while "report" above is refused.
  for (const char* name : {"csv", "notes.TXT", "trades.csv"}) {
    auto r = read(name, "a,b\n1,2\n");
    ASSERT_TRUE(table_of(r)) << name << ": " << error_of(r);
    EXPECT_EQ(table_of(r)->kind, "csv");
    EXPECT_EQ(table_of(r)->csv_text, "a,b\n1,2\n");
    EXPECT_TRUE(table_of(r)->sheets.empty());
    EXPECT_FALSE(table_of(r)->sheet);
  }
}

TEST(ReadImportSource, SizeLimitIsFiftyMebibytes) {
  // The limit is inclusive: a file of exactly this size is read, and one more byte is refused.
  std::string bytes(kMaxImportFileBytes, 'a');
  EXPECT_TRUE(table_of(read("big.csv", bytes)));
  bytes.push_back('a');
  EXPECT_EQ(error_of(read("big.csv", bytes)), kTooLarge);
}

TEST(ReadImportSource, PdfStatementsAreRefusedWithThePlatform) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> platform;
  };
  // Puts the platform name more than 2,097,152 bytes (2 MiB) into the file, where it is no longer
  // found.
  std::string late = "%PDF-1.7 " + std::string(2'097'152, 'x') + "NinjaTrader";
  // Either the extension or a leading "%PDF" makes a file a PDF, so the first two cases need only
  // one of them. The platform can come from the file name, as with "MT5", or from the content,
  // even with bytes around it that aren't valid UTF-8. Without a match it stays unset, but the
  // file is refused all the same.
  const Case cases[] = {
      {"x.pdf", "anything at all", std::nullopt},
      {"statement.csv", "%PDF-1.4 plain", std::nullopt},
      {"MT5 report.pdf", "%PDF", "metatrader"},
      {"tradovate mt4.PDF", "", "metatrader"},
      {"export.pdf", "%PDF-1.4 made by NinjaTrader 8", "ninjatrader"},
      {"export.pdf", "%PDF \xff\xfe TradingView", "tradingview"},
      {"export.pdf", late, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read(c.name, c.bytes);
    ASSERT_TRUE(r) << c.name;
    auto* refusal = std::get_if<SourceRefusal>(&*r);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(refusal->message, "PDF statements can't be imported reliably. Export as CSV or Excel instead.");
    EXPECT_EQ(refusal->platform, c.platform) << c.name;
  }
}

TEST(DecodeImportText, EncodingsAndMarks) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes, at which a plain literal would be cut off. "Date" is a
  // separate literal because D and a are hex digits and would extend the \xBF escape. In the
  // surrogate case the units D83D DE00 combine to U+1F600, the four bytes F0 9F 98 80, and the
  // lone D800 becomes U+FFFD.
  const Case cases[] = {
      {"\xFF\xFE\x61\x00\x62\x00"s, "ab"},
      {"\xFE\xFF\x00\x61\x00\x62"s, "ab"},
      {"a\0b\0c\0d\0e\0f\0g\0h\0"s, "abcdefgh"},                  // eight samples: UTF-16 little-endian
      {"\0a\0b\0c\0d\0e\0f\0g\0h"s, "abcdefgh"},                  // and big-endian
      {"a\0b\0c\0d\0e\0"s, "a\0b\0c\0d\0e\0"s},                   // five samples: UTF-8, zeros kept
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "Date"s, "Date"},               // both byte order marks go
      {"Da\xEF\xBB\xBFte"s, "Da\xEF\xBB\xBFte"s},                 // an inner one stays
      {"P\xE9rez"s, "P\xEF\xBF\xBDrez"s},                         // an invalid byte becomes U+FFFD
      {"\xFF\xFE\x3D\xD8\x00\xDE\x00\xD8"s, "\xF0\x9F\x98\x80\xEF\xBF\xBD"s},  // a pair, then a lone surrogate
      {"\xFF\xFE\x61\x00\x62"s, "a"},                             // a last odd byte is ignored
      {""s, ""s},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_import_text(bytes_of(c.bytes)), c.text);
  // Checks that the CSV path hands on decoded text and not the raw bytes.
  auto r = read("utf16.csv", "\xFF\xFE\x61\x00\x62\x00"s);
  ASSERT_TRUE(table_of(r));
  EXPECT_EQ(table_of(r)->csv_text, "ab");
}

TEST(ReadImportSource, EveryWorkbookKindGivesTheSameTable) {
  // The 1904 workbook counts its days from another start date, so equal text means the reader took
  // that into account.
  for (const char* name : {"trades.xlsx", "trades.xlsm", "trades-1904.xlsx", "trades.xlsb", "trades.ods", "trades.xls"}) {
    std::string bytes = fixture(name);
    auto r = read(name, bytes);
    const SourceTable* table = table_of(r);
    ASSERT_NE(table, nullptr) << name << ": " << error_of(r);
    EXPECT_EQ(table->kind, "excel");
    EXPECT_EQ(table->sheet, "Trades") << name;
    // Summary is listed first, yet Trades was chosen without being asked for, so the choice
    // doesn't simply fall on the first sheet.
    EXPECT_EQ(table->sheets, (std::vector<std::string>{"Summary", "Trades"}));
    EXPECT_EQ(table->csv_text, kTradesCsv) << name;
  }
}

TEST(ReadImportSource, SheetChoiceAndWorkbookFailures) {
  std::string xlsx = fixture("trades.xlsx");
  struct Case {
    std::string file;
    std::string bytes;
    std::optional<std::string> sheet;
    std::string error;
  };
  // Sheet names match by exact case, and a sheet asked for by name is not swapped for a better
  // one. The broken file is cut to 900 bytes, which loses the directory a ZIP archive keeps at its
  // end. The text file named .xls fails as a workbook and is not retried as CSV.
  const Case cases[] = {
      {"trades.xlsx", xlsx, "trades", "The workbook has no sheet called \"trades\"."},
      {"trades.xlsx", xlsx, "Summary", "No table of trades was found on the sheet \"Summary\". Choose another sheet."},
      {"late.xlsx", fixture("late-titles.xlsx"), std::nullopt,
       "No table of trades was found on the sheet \"Trades\". Choose another sheet."},
      {"broken.xlsx", xlsx.substr(0, 900), std::nullopt,
       "This workbook can't be read: not a ZIP package (Not a zip archive)"},
      {"entity.xlsx", fixture("entity.xlsx"), std::nullopt,
       "This workbook can't be read: a part declares a document type"},
      {"flood.ods", fixture("flood.ods"), std::nullopt,
       "This workbook can't be read: a sheet holds more than 20000000 cells"},
      {"empty.ods", fixture("empty-rows.ods"), std::nullopt,
       "No table of trades was found on the sheet \"Empty\". Choose another sheet."},
      {"text.xls", "Date,Symbol\n", std::nullopt,
       "This workbook can't be read: the file is neither a ZIP package nor a compound file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read(c.file, c.bytes, c.sheet)), c.error) << c.file;

  auto chosen = read("trades.xlsx", xlsx, "Trades");
  ASSERT_TRUE(table_of(chosen));
  EXPECT_EQ(table_of(chosen)->csv_text, kTradesCsv);

  auto equal = read("equal.xlsx", fixture("equal-scores.xlsx"));
  ASSERT_TRUE(table_of(equal)) << error_of(equal);
  EXPECT_EQ(table_of(equal)->sheet, "First");
  // The second header is kept as an ordinary row, so repeated titles inside a sheet reach the CSV
  // text unchanged.
  EXPECT_EQ(table_of(equal)->csv_text,
            "Date,Symbol,Side,Qty,Entry,Exit\n2024-01-01,ES,Buy,1,10,11\n"
            "Date,Symbol,Side,Qty,Entry,Exit\n2024-01-01,ES,Buy,1,10,11\n");
}

}  // namespace
}  // namespace quillmark::core::import
