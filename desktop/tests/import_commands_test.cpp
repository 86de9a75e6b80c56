// The import commands through the dispatcher on a real workspace: the field catalogue,
// the import context and reading an uploaded file.
#include <gtest/gtest.h>

#include "desktop/app_state.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::show;

class ImportCommandsTest : public ::testing::Test {
 protected:
  ImportCommandsTest() : shell_(dir_.path() / "data", dir_.path() / "Downloads"), app_(shell_), dispatcher_(app_) {
    EXPECT_TRUE(setup_app(app_));
  }
  std::string run(const std::string& name, const std::string& args = "{}") {
    return show(call(dispatcher_, name, args));
  }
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
  std::vector<std::string> keys;
  for (const auto& kv : reply) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"fields", "fillFields", "patterns"}));
  const auto& fields = reply.at("fields").as_array();
  const auto& fill_fields = reply.at("fillFields").as_array();
  ASSERT_EQ(fields.size(), 10u);
  ASSERT_EQ(fill_fields.size(), 8u);
  EXPECT_EQ(fields[3], (boost::json::object{{"key", "lots"}, {"label", "Lots / Qty"}, {"required", false}}));
  EXPECT_EQ(fill_fields[3], (boost::json::object{{"key", "lots"}, {"label", "Quantity"}, {"required", true}}));
  std::vector<std::string> patterns;
  for (const auto& kv : reply.at("patterns").as_object()) patterns.emplace_back(kv.key());
  EXPECT_EQ(patterns, (std::vector<std::string>{"date", "symbol", "side", "lots", "entry", "exit", "fees", "netPnl",
                                                "initialStop", "target"}));
}

TEST_F(ImportCommandsTest, ContextHoldsTheFirstAccountAndTheSettings) {
  EXPECT_EQ(run("get_import_context"), R"(ok:{"account":null,"settings":{}})");
  sql("INSERT INTO settings VALUES ('importTimezones','{\"ninjatrader\":\"America/Chicago\"}');"
      "INSERT INTO accounts VALUES ('a1','Apex','','local','','','USD','{}','{}','{\"date\":0}','t');"
      "INSERT INTO accounts VALUES ('a2','Other','','local','','','USD','{}','{}','null','t');");
  EXPECT_EQ(run("get_import_context"),
            R"(ok:{"account":{"id":"a1","name":"Apex","broker":"","fileTimezone":"local","dateKind":"","numberFormat":"",)"
            R"("defaultCurrency":"USD","commissions":{},"symbolMappings":{},"columnMapping":{"date":0},"created":"t"},)"
            R"("settings":{"importTimezones":{"ninjatrader":"America/Chicago"}}})");
}

}  // namespace
}  // namespace quillmark::desktop
