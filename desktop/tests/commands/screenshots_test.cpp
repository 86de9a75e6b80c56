// The screenshot commands through the dispatcher on a real workspace: what the page sends
// (data URLs, optional sizes and caption) and what it gets back.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base64.h"
#include "core/json.h"
#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

// Checks the screenshot commands by comparing raw replies and the files left in the screenshots
// folder. Each test inserts a trade first, because an upload names its trade by row; the helper
// then builds the upload from the two byte strings below, and the reply is parsed back into a
// record whose id feeds the later read, update and delete calls. Replies start with "ok:" or
// "error:", and the text after the prefix is compared exactly, so key order and wording count. The
// byte strings are a file signature plus filler, not real pictures.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "chart";
const std::string kJpeg = "\xff\xd8\xff\xe0preview";

class ScreenshotCommandsTest : public testing::WorkspaceTest {
 protected:
  fs::path folder() const { return dir_.path() / "data" / "screenshots"; }
  // Counts direct entries of the folder. The folder has to exist even when a count of 0 is
  // expected, since the one-argument directory_iterator throws on a missing path.
  std::size_t file_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()));
  }
  // Returns the new trade's row, which the commands take as rowIndex.
  std::int64_t trade(const std::string& account) {
    core::Trade t;
    t.symbol = "NQ";
    t.account = account;
    return insert(t);
  }
  // add_trade_screenshot with a PNG image and JPEG preview, plus `extra` keys.
  std::string add(std::int64_t row, const std::string& extra = "") {
    // The extra text is pasted in before the closing brace without any escaping, so it must be
    // valid JSON that begins with a comma, such as ,"width":1280.
    return run("add_trade_screenshot", R"({"rowIndex":)" + std::to_string(row) + R"(,"image":"data:image/png;base64,)" +
                                           core::base64_encode(kPng) + R"(","thumb":"data:image/jpeg;base64,)" +
                                           core::base64_encode(kJpeg) + "\"" + extra + "}");
  }
  // Drops the three characters of "ok:". An error reply would leave "or:..." behind, which is not
  // JSON, so the parse throws and the test fails there.
  static bj::object record(const std::string& reply) { return bj::parse(reply.substr(3)).as_object(); }
};

TEST_F(ScreenshotCommandsTest, AddRepliesTheRecordAndWritesBothFiles) {
  const std::int64_t row = trade("acc");
  const std::string reply = add(row, R"(,"width":1280,"height":null)");
  ASSERT_EQ(reply.rfind("ok:", 0), 0u) << reply;
  bj::object r = record(reply);
  std::vector<std::string> keys;
  for (const auto& kv : r) keys.emplace_back(kv.key());
  // The parsed object keeps the order of the text, so this pins the order of the keys as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "rowIndex", "mime", "bytes", "width", "height", "caption", "created",
                                            "position"}));
  EXPECT_EQ(r.at("mime"), "image/png");
  EXPECT_EQ(r.at("position"), 0);
  EXPECT_EQ(r.at("width"), 1280);
  EXPECT_TRUE(r.at("height").is_null());
  EXPECT_EQ(r.at("caption"), "");
  EXPECT_TRUE(std::string(r.at("created").as_string()).ends_with("+00:00"));
  const std::string id(r.at("id").as_string());
  EXPECT_TRUE(fs::is_regular_file(folder() / (id + ".png")));
  EXPECT_TRUE(fs::is_regular_file(folder() / (id + ".thumb.jpg")));

  // Both files come back as data URLs holding the same bytes that were sent, each with its own
  // media type.
  EXPECT_EQ(run("read_trade_screenshot", R"({"id":")" + id + R"(","thumb":true})"),
            "ok:\"data:image/jpeg;base64," + core::base64_encode(kJpeg) + "\"");
  EXPECT_EQ(run("read_trade_screenshot", R"({"id":")" + id + R"(","thumb":false})"),
            "ok:\"data:image/png;base64," + core::base64_encode(kPng) + "\"");
  // The thumb flag has no default: leaving it out is an error, not a request for the full image.
  EXPECT_EQ(run("read_trade_screenshot", R"({"id":")" + id + R"("})"),
            "error:invalid args `thumb` for command `read_trade_screenshot`: command read_trade_screenshot missing required key thumb");
}

TEST_F(ScreenshotCommandsTest, RefusedUploadsWriteNothing) {
  const std::int64_t row = trade("acc");
  const std::string r = std::to_string(row);
  // Bare base64 without the data URL prefix. It gets as far as the type checks below, so the
  // prefix is optional.
  const std::string image = "\"image\":\"" + core::base64_encode(kPng) + "\"";
  struct Case { std::string args, reply; };
  // The order of the checks shows in the replies. A GIF image paired with the undecodable preview
  // "x" reports unreadable data, not a wrong type, so both parts are decoded before either type is
  // judged. The two width cases tell a fraction from a negative integer.
  const Case cases[] = {
      {"{\"rowIndex\":" + r + "," + image + R"(,"thumb":"not base64!"})", "error:The image data could not be read"},
      {"{\"rowIndex\":" + r + R"(,"image":"\u00e9\u00e9\u00e9\u00e9","thumb":""})", "error:The image data could not be read"},
      {"{\"rowIndex\":" + r + R"(,"image":"data:image/png;base64,iVBOR","thumb":"x"})",
       "error:The image data could not be read"},
      {"{\"rowIndex\":" + r + "," + image + R"(,"thumb":")" + core::base64_encode("GIF89a") + "\"}",
       "error:The preview image must be PNG, JPEG or WebP"},
      {"{\"rowIndex\":" + r + R"(,"image":")" + core::base64_encode("GIF89a") + R"(","thumb":"x"})",
       "error:The image data could not be read"},
      {"{\"rowIndex\":" + r + R"(,"image":")" + core::base64_encode("GIF89a") + R"(","thumb":"")" + "}",
       "error:Use a PNG, JPEG or WebP image"},
      {"{\"rowIndex\":" + r + "," + image + R"(,"thumb":"","width":480.5})",
       "error:invalid args `width` for command `add_trade_screenshot`: invalid type: floating point `480.5`, expected u32"},
      {"{\"rowIndex\":" + r + "," + image + R"(,"thumb":"","width":-1})",
       "error:invalid args `width` for command `add_trade_screenshot`: invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(run("add_trade_screenshot", c.args), c.reply) << c.args;
  // A good image must not be left on disk when its preview or width is refused.
  EXPECT_EQ(file_count(), 0u);
}

TEST_F(ScreenshotCommandsTest, ListCaptionAndDelete) {
  const auto a = record(add(trade("acc"), R"(,"caption":null)"));
  // The caption is trimmed at both ends, while the space inside it stays.
  const auto b = record(add(trade(""), R"(,"caption":"  gap fill  ")"));
  EXPECT_EQ(b.at("caption"), "gap fill");
  const std::string both = "ok:" + core::json::to_string(bj::array{a, b});
  // The value "all", a null and a missing key each mean no account filter.
  for (const char* args : {R"({"accountId":"all"})", R"({"accountId":null})", "{}"})
    EXPECT_EQ(run("list_trade_screenshots", args), both) << args;
  // This accountId equals the account given to b's trade and differs from a's, so b alone is
  // listed.
  EXPECT_EQ(run("list_trade_screenshots", R"({"accountId":""})"), "ok:" + core::json::to_string(bj::array{b}));
  EXPECT_EQ(run("list_trade_screenshots", R"({"accountId":"other"})"), "ok:[]");

  const std::string id_b(b.at("id").as_string());
  auto renamed = record(run("update_trade_screenshot", R"({"id":")" + id_b + R"(","caption":" retest "})"));
  EXPECT_EQ(renamed.at("caption"), "retest");
  // One character over the limit of 200.
  EXPECT_EQ(run("update_trade_screenshot", R"({"id":")" + id_b + R"(","caption":")" + std::string(201, 'x') + "\"}"),
            "error:Captions can be up to 200 characters");

  const std::string id_a(a.at("id").as_string());
  // With its files already gone, the screenshot can still be deleted; the second delete of the
  // same id then fails because the record is gone too.
  fs::remove(folder() / (id_a + ".png"));
  fs::remove(folder() / (id_a + ".thumb.jpg"));
  EXPECT_EQ(run("delete_trade_screenshot", R"({"id":")" + id_a + "\"}"), R"(ok:{"success":true})");
  EXPECT_EQ(run("delete_trade_screenshot", R"({"id":")" + id_a + "\"}"), "error:Screenshot not found");
  EXPECT_EQ(run("delete_trade_screenshot", R"({"id":")" + id_b + "\"}"), R"(ok:{"success":true})");
  // The files of a were removed by hand above, so this shows that deleting b took its two files
  // along.
  EXPECT_EQ(file_count(), 0u);
  EXPECT_EQ(run("list_trade_screenshots"), "ok:[]");
}

}  // namespace
}  // namespace quillmark::desktop
