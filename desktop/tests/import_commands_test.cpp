// The import commands through the dispatcher on a real workspace: the field catalogue,
// the import context and reading an uploaded file.
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "desktop/app_state.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"
#include "desktop_testing/test_signing.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::show;

// Members are declared in the order they depend on each other: the shell takes its two paths from
// the temporary directory, the app takes the shell, and the dispatcher takes the app. Destruction
// runs the other way, so the directory goes last. Keep that order when adding a member.
class ImportCommandsTest : public ::testing::Test {
 protected:
  ImportCommandsTest() : shell_(dir_.path() / "data", dir_.path() / "Downloads"), app_(shell_), dispatcher_(app_) {
    // A fatal ASSERT cannot be used in a constructor, so a failed setup is recorded here and the
    // test body still runs.
    EXPECT_TRUE(setup_app(app_));
  }
  std::string run(const std::string& name, const std::string& args = "{}") {
    return show(call(dispatcher_, name, args));
  }
  // Writes straight to the app's database, past the commands, to put rows in place that a test
  // needs. The guard holds the state lock until the helper returns, so it is released before the
  // next command runs. A failed ASSERT leaves only this helper, not the test that called it.
  void sql(std::string_view statements) {
    auto guard = app_.values().find<AppState>()->lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->db().execute_batch(statements));
  }

  testing::TempDir dir_;
  TestShell shell_;
  App app_;
  Dispatcher dispatcher_;
};

TEST_F(ImportCommandsTest, FieldsListBothModesAndThePatterns) {
  auto reply = boost::json::parse(call(dispatcher_, "import_fields").text).as_object();
  // Boost.JSON iterates an object in insertion order, so collecting the keys into a vector checks
  // their order in the reply as well as their names.
  std::vector<std::string> keys;
  for (const auto& kv : reply) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"fields", "fillFields", "patterns"}));
  const auto& fields = reply.at("fields").as_array();
  const auto& fill_fields = reply.at("fillFields").as_array();
  ASSERT_EQ(fields.size(), 10u);
  ASSERT_EQ(fill_fields.size(), 8u);
  // The same key sits at index 3 in both lists but differs by mode: optional as "Lots / Qty" in
  // one, required as "Quantity" in the other. Comparing objects ignores member order, so these two
  // lines pin the values only.
  EXPECT_EQ(fields[3], (boost::json::object{{"key", "lots"}, {"label", "Lots / Qty"}, {"required", false}}));
  EXPECT_EQ(fill_fields[3], (boost::json::object{{"key", "lots"}, {"label", "Quantity"}, {"required", true}}));
  std::vector<std::string> patterns;
  for (const auto& kv : reply.at("patterns").as_object()) patterns.emplace_back(kv.key());
  EXPECT_EQ(patterns, (std::vector<std::string>{"date", "symbol", "side", "lots", "entry", "exit", "fees", "netPnl",
                                                "initialStop", "target"}));
}

// With no account and no settings stored, the reply still has both members, as null and an empty
// object, so a reader can rely on the keys being there.
TEST_F(ImportCommandsTest, ContextHoldsTheFirstAccountAndTheSettings) {
  EXPECT_EQ(run("get_import_context"), R"(ok:{"account":null,"settings":{}})");
  // The JSON columns are stored as text. Both accounts carry the same created value 't', and only
  // a1 may show up in the reply.
  sql("INSERT INTO settings VALUES ('importTimezones','{\"ninjatrader\":\"America/Chicago\"}');"
      "INSERT INTO accounts VALUES ('a1','Apex','','local','','','USD','{}','{}','{\"date\":0}','t');"
      "INSERT INTO accounts VALUES ('a2','Other','','local','','','USD','{}','{}','null','t');");
  // The stored JSON text has to come back as nested values, not as quoted strings: '{"date":0}'
  // becomes "columnMapping":{"date":0}, and the time zone setting becomes an object under its own
  // key.
  EXPECT_EQ(run("get_import_context"),
            R"(ok:{"account":{"id":"a1","name":"Apex","broker":"","fileTimezone":"local","dateKind":"","numberFormat":"",)"
            R"("defaultCurrency":"USD","commissions":{},"symbolMappings":{},"columnMapping":{"date":0},"created":"t"},)"
            R"("settings":{"importTimezones":{"ninjatrader":"America/Chicago"}}})");
}

TEST_F(ImportCommandsTest, PreviewThenCommit) {
  // Inside a raw string \n stays two characters, which the JSON parser turns into the line break
  // between CSV rows. A real line break here would make the JSON invalid.
  const std::string csv =
      R"({"csvText":"Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,AAPL,Buy,10,100,101,10\n)"
      R"(2024-03-04 10:00:00,AAPL,Sell,5,50,49,5"})";
  auto preview = call(dispatcher_, "import_preview", csv);
  ASSERT_EQ(preview.kind, ReplyMessage::Kind::Json) << preview.text;
  std::string id(boost::json::parse(preview.text).as_object().at("previewId").as_string());

  // The object is left open on purpose: each commit below appends its own members and the closing
  // brace.
  const std::string args = R"({"previewId":")" + id + "\"";
  EXPECT_EQ(run("import_commit", args + "}"),
            "error:invalid args `skipDuplicates` for command `import_commit`: command import_commit missing required "
            "key skipDuplicates");
  // Neither refused commit uses up the preview, since the next call succeeds with the same
  // previewId. The repeated key is an error rather than the last value winning.
  EXPECT_EQ(run("import_commit", args + R"(,"skipDuplicates":true,"commissions":{"default":1,"default":2}})"),
            "error:invalid args `commissions` for command `import_commit`: duplicate field `default`");
  // The batch id is made at commit time, so only the text before it can be compared.
  std::string receipt = run("import_commit", args + R"(,"skipDuplicates":true,"commissions":{"default":2,"perRoot":{"ES":1}}})");
  ASSERT_TRUE(receipt.starts_with(R"(ok:{"success":true,"count":2,"skippedDuplicates":0,"skippedPossibleDuplicates":0,"batchId":")"))
      << receipt;
  // Committing the same preview again answers with the first receipt, batchId included, although
  // skipDuplicates has changed and the commissions are gone. A retry therefore does not turn two
  // trades into four.
  EXPECT_EQ(run("import_commit", args + R"(,"skipDuplicates":false})"), receipt);
  EXPECT_EQ(run("import_preview", R"({"csvText":"a,b\n1,2","timezone":"Mars/Base"})"), "error:Unknown time zone: Mars/Base");
}

// Both values are pasted into the JSON unescaped, so callers must pass text that is already valid
// inside a JSON string. A line break in the data is written "\\n" in C++, which reaches the parser
// as the escape \n.
std::string read_file_args(std::string_view name, std::string_view data) {
  return R"({"name":")" + std::string(name) + R"(","data":")" + std::string(data) + "\"}";
}

// Both leading byte order marks are dropped, the one after the line break is kept as text, and the
// lone 0xFF becomes U+FFFD. White space is accepted around the Base64, and the upper-case
// extension still counts as CSV.
TEST_F(ImportCommandsTest, ReadsAnUploadedTextFile) {
  // "\xEF\xBB\xBF\xEF\xBB\xBFDate,Qty\n\xEF\xBB\xBF1,\xFF" in Base64, with white space around it.
  EXPECT_EQ(run("import_read_file", read_file_args("Trades.CSV", "\\r\\n  77u/77u/RGF0ZSxRdHkK77u/MSz/ \\n")),
            "ok:{\"kind\":\"csv\",\"csvText\":\"Date,Qty\\n\xEF\xBB\xBF" "1,\xEF\xBF\xBD\",\"sheets\":[],\"sheet\":null}");
  // A name that is just "csv", with no dot, is also taken as the extension.
  EXPECT_EQ(run("import_read_file", read_file_args("csv", "YQ==")), R"(ok:{"kind":"csv","csvText":"a","sheets":[],"sheet":null})");

  struct Case {
    std::string_view data, error;
  };
  // White space is only allowed at the ends, so a break in the middle is refused. For the stray
  // bits: "YQ==" is 011000 010000, which gives 'a' and four zero bits left over, while "YR==" ends
  // in 010001 and leaves 0001.
  const Case refused[] = {
      {"YQ", "The file could not be read."},          // padding missing
      {"Y*==", "The file could not be read."},        // outside the alphabet
      {"YW\\nJj", "The file could not be read."},    // a line break inside
      {"YR==", "The file could not be read."},        // stray bits after the last byte
      {"TQ\\u00ff", "The file could not be read."},   // a letter above 0x7F
  };
  for (const auto& c : refused)
    EXPECT_EQ(run("import_read_file", read_file_args("a.csv", c.data)), "error:" + std::string(c.error)) << c.data;

  // The longest upload goes on to decoding; one character more is refused before it.
  std::string longest = std::string(69'905'067, 'A') + "=";
  // The 69,905,068 characters form 17,476,267 groups of four; times three, less one for the
  // padding, that is 52,428,800 bytes, exactly 50 MiB. Getting the file type error shows that the
  // size check let it through.
  EXPECT_EQ(run("import_read_file", read_file_args("a.bin", longest)),
            "error:This file type can't be imported. Export as CSV, HTML or XLSX.");
  // This text is also malformed Base64, with a letter after the padding, so the size message
  // proves that the length is checked first.
  EXPECT_EQ(run("import_read_file", read_file_args("a.csv", longest + "A")),
            "error:The file is larger than the 50 MB import limit.");
  EXPECT_EQ(run("import_read_file", R"({"name":"a.csv"})"),
            "error:invalid args `data` for command `import_read_file`: command import_read_file missing required key data");
}

// A large text file is decoded and answered in the buffer that brought it: the answer is
// the one the JSON writer gives, whatever the text holds.
TEST_F(ImportCommandsTest, ReadsALargeTextFileAsTheWriterWritesIt) {
  // Each line mixes what a JSON writer must escape (quote, backslash, tab, control characters,
  // line ends) with what it may pass through, such as the two-byte é and 0x7F.
  std::string line = "Instrument,Action,\"Qty\",Price\\,caf\xC3\xA9\t\x01\x1f\x7f\r\n";
  std::string file = "\xEF\xBB\xBF";
  while (file.size() < 200'000) file += line;
  struct Case {
    std::string bytes;
    std::string text;  // as decode_import_text gives it
  };
  // The second case grows, because one bad byte becomes three. The last has no mark to drop and
  // nothing to escape.
  const Case cases[] = {
      {file, file.substr(3)},
      {file + "\xFF", file.substr(3) + "\xEF\xBF\xBD"},  // repaired in a new text
      {std::string(70'000, 'x'), std::string(70'000, 'x')},
  };
  for (const auto& c : cases) {
    std::string want;
    core::json::Writer out(want);
    out.begin_object().key("kind").string("csv").key("csvText").string(c.text);
    out.key("sheets").begin_array().end_array().key("sheet").null().end_object();
    EXPECT_EQ(run("import_read_file", read_file_args("big.csv", " " + testing::b64(c.bytes) + "\\n")), "ok:" + want);
  }
}

TEST_F(ImportCommandsTest, ReadsWorkbooksAndRefusesPdfStatements) {
  using testing::b64;
  // UTF-16 with its byte order mark.
  EXPECT_EQ(run("import_read_file", read_file_args("export.csv", b64(std::string("\xFF\xFE\x61\x00\x62\x00", 6)))),
            R"(ok:{"kind":"csv","csvText":"ab","sheets":[],"sheet":null})");
  // No sheet is asked for, and "Trades" is chosen although "Summary" comes first. The comment cell
  // holds a comma and quotes, so it is quoted with its inner quotes doubled, and the empty row
  // stays as a blank line.
  EXPECT_EQ(run("import_read_file", read_file_args("Trades.XLSX", b64(testing::read_fixture("fixtures/workbooks/trades.xlsx")))),
            R"(ok:{"kind":"excel","csvText":"Date,Symbol,Side,Qty,Entry,Exit,P&L,Comment\n)"
            R"(2024-01-01 12:00:00,ES,Buy,2,5012.25,5015.5,162.5,\"late, \"\"fast\"\" exit\"\n)"
            R"(2024-01-02,NQ,Sell,1,17000,17075,-75,\n\n,,,,,,,closing note\n",)"
            R"("sheets":["Summary","Trades"],"sheet":"Trades"})");
  std::string ods = b64(testing::read_fixture("fixtures/workbooks/trades.ods"));
  // A named sheet is taken as given: the command reports that it has no table instead of falling
  // back to another sheet.
  EXPECT_EQ(run("import_read_file", R"({"name":"t.ods","sheet":"Summary","data":")" + ods + "\"}"),
            "error:No table of trades was found on the sheet \"Summary\". Choose another sheet.");
  // A null sheet acts like a missing one. The 18 characters are the length of the expected prefix.
  EXPECT_EQ(run("import_read_file", R"({"name":"t.ods","sheet":null,"data":")" + ods + "\"}").substr(0, 18),
            R"(ok:{"kind":"excel")");
  EXPECT_EQ(run("import_read_file", read_file_args("report.Htm", b64("<table></table>"))),
            "error:No table of trades was found in this HTML file. Save the report from the platform again, or export "
            "it as CSV.");

  // A PDF is answered with ok and a "refused" object, not with an error. The string stops before
  // the platform value, which differs per case.
  const std::string refused = R"(ok:{"refused":{"message":"PDF statements can't be imported reliably. Export as CSV or )"
                              R"(Excel instead.","platform":)";
  // Either the name or the content is enough to detect a PDF: here the bytes are not one, and in
  // the last case the name says CSV. The platform likewise comes from the name ("MT5") or from the
  // content ("NinjaTrader").
  EXPECT_EQ(run("import_read_file", read_file_args("x.pdf", b64("anything"))), refused + "null}}");
  EXPECT_EQ(run("import_read_file", read_file_args("MT5 report.pdf", b64("%PDF-1.4"))), refused + "\"metatrader\"}}");
  EXPECT_EQ(run("import_read_file", read_file_args("statement.csv", b64("%PDF NinjaTrader"))),
            refused + "\"ninjatrader\"}}");
}

// ---- undoing an import batch ----

class UndoImportTest : public ImportCommandsTest {
 protected:
  // Commits five trades and gives two of them a screenshot each; returns the batch.
  std::string import_five_with_screenshots() {
    std::string csv = R"({"csvText":"Date,Symbol,Side,Qty,Entry,Exit,Profit\n)";
    // The day is a single digit appended to "2024-03-0", so this loop cannot go past 9.
    for (int i = 1; i <= 5; ++i) csv += "2024-03-0" + std::to_string(i) + R"( 09:30:00,AAPL,Buy,1,100,101,1\n)";
    auto preview = boost::json::parse(call(dispatcher_, "import_preview", csv + "\"}").text).as_object();
    auto receipt = boost::json::parse(call(dispatcher_, "import_commit",
                                           R"({"skipDuplicates":false,"previewId":")" +
                                               std::string(preview.at("previewId").as_string()) + "\"}")
                                          .text)
                       .as_object();
    std::string batch(receipt.at("batchId").as_string());
    // Selecting from trades ties each screenshot to a real row: if rows 2 and 4 were missing,
    // nothing would be inserted.
    sql("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
        "SELECT 's'||row_index,row_index,'shot-'||row_index||'.png','shot-'||row_index||'-thumb.png','image/png',1,'t' "
        "FROM trades WHERE row_index IN (2,4)");
    // These names must match file_name and thumb_name above, as the undo finds the files through
    // them. Two trades with an image and a thumbnail each make four files.
    for (int row : {2, 4})
      for (std::string name : {"shot-" + std::to_string(row) + ".png", "shot-" + std::to_string(row) + "-thumb.png"})
        std::ofstream(screenshots() / name) << "png";
    return batch;
  }
  fs::path screenshots() { return dir_.path() / "data" / "screenshots"; }
  std::size_t files() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(screenshots()), fs::directory_iterator()));
  }
  // The table name is joined into the SQL because a name cannot be a bound parameter.
  std::string count(std::string_view table) {
    auto guard = app_.values().find<AppState>()->lock();
    return *guard->db().query_row("SELECT count(*) FROM " + std::string(table),
                                  [](const core::Statement& r) { return std::string(r.column_text(0)); });
  }
};

TEST_F(UndoImportTest, RemovesTheTradesTheirScreenshotsAndFiles) {
  std::string batch = import_five_with_screenshots();
  ASSERT_EQ(files(), 4u);
  EXPECT_EQ(run("undo_import_batch", R"({"batchId":")" + batch + "\"}"), R"(ok:{"success":true,"deleted":5})");
  EXPECT_EQ(files(), 0u);
  EXPECT_EQ(count("trades"), "0");
  EXPECT_EQ(count("trade_screenshots"), "0");
  // Undoing a batch twice is not an error; the second call finds nothing left and reports zero.
  EXPECT_EQ(run("undo_import_batch", R"({"batchId":")" + batch + "\"}"), R"(ok:{"success":true,"deleted":0})");
  EXPECT_EQ(run("undo_import_batch", R"({"batchId":""})"), "error:Import batch ID required");
}

TEST_F(UndoImportTest, AFailedUndoKeepsEveryFile) {
  std::string batch = import_five_with_screenshots();
  // The trigger makes the undo fail at its update of the receipt. All five trades and both
  // screenshot rows must still be there afterwards, so the deletes have to share a transaction
  // with that update, and files may only be removed once it has succeeded.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON import_receipts BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  EXPECT_EQ(run("undo_import_batch", R"({"batchId":")" + batch + "\"}"), "error:Database error: refused by test");
  EXPECT_EQ(files(), 4u);
  EXPECT_EQ(count("trades"), "5");
  EXPECT_EQ(count("trade_screenshots"), "2");
}

}  // namespace
}  // namespace quillmark::desktop
