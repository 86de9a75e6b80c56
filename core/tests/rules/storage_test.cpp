/*
 * Checks how rule settings and rule versions are read and how the reset date is written, with a
 * fresh in-memory workspace for each test. Rows are inserted with plain SQL, so the readers are
 * tested apart from the code that stores rules.
 */
#include "core/rules/storage.h"

#include <gtest/gtest.h>

#include "core/sql.h"
#include "testing/workspace.h"

using namespace quillmark::core;

namespace {

// A null definition is bound as SQL NULL and stands for a removal. A failed ASSERT here leaves
// only this helper, so the calling test carries on.
void add_version(Database& db, const char* account, const char* kind, const char* from, const char* definition) {
  auto r = db.execute("INSERT INTO account_rule_versions VALUES (?1,?2,?3,?4)", account, kind, from,
                      definition ? std::optional<std::string_view>(definition) : std::nullopt);
  ASSERT_TRUE(r) << describe_error(r.error());
}

}  // namespace

TEST(RuleStorage, SettingsDefaultWithoutARow) {
  Database db = quillmark::fixtures::memory_workspace();
  EXPECT_EQ(read_account_rule_settings(db, "a"), (AccountRuleSettings{"00:00", "none", ""}));
  ASSERT_TRUE(db.execute("INSERT INTO account_rule_settings VALUES ('a','17:00','funded','2024-03-01')"));
  EXPECT_EQ(read_account_rule_settings(db, "a"), (AccountRuleSettings{"17:00", "funded", "2024-03-01"}));
  // Account ids are matched by case: "A" finds no row and gets the defaults.
  EXPECT_EQ(read_account_rule_settings(db, "A"), AccountRuleSettings{});
}

TEST(RuleStorage, VersionsByDateThenKindWithRemovals) {
  Database db = quillmark::fixtures::memory_workspace();
  add_version(db, "a", "maxTradesPerDay", "2024-03-01", R"({"kind":"maxTradesPerDay","limit":3})");
  add_version(db, "a", "dailyLossLimit", "2024-04-01", nullptr);
  add_version(db, "a", "dailyLossLimit", "2024-03-01", R"({"kind":"dailyLossLimit","limit":500})");
  add_version(db, "b", "dailyLossLimit", "0000-01-01", R"({"kind":"dailyLossLimit","limit":1})");
  // The rows went in out of order. They come back by date and then by kind, so the April removal
  // is last, and account b is left out.
  auto versions = read_account_rule_versions(db, "a");
  ASSERT_TRUE(versions) << describe_error(versions.error());
  ASSERT_EQ(versions->size(), 3u);
  EXPECT_EQ((*versions)[0].kind, "dailyLossLimit");
  EXPECT_EQ((*versions)[0].definition->limit, 500);
  EXPECT_EQ((*versions)[1].kind, "maxTradesPerDay");
  EXPECT_EQ((*versions)[2].effective_from, "2024-04-01");
  EXPECT_FALSE((*versions)[2].definition);
}

TEST(RuleStorage, AnUnreadableDefinitionFailsTheWholeRead) {
  Database db = quillmark::fixtures::memory_workspace();
  add_version(db, "a", "dailyLossLimit", "2024-03-01", R"({"kind":"dailyLossLimit","limit":500})");
  // The other row is valid, but one bad definition must fail the read rather than drop a rule
  // silently.
  add_version(db, "a", "maxDrawdown", "2024-03-01", R"({"limit":null})");
  auto versions = read_account_rule_versions(db, "a");
  ASSERT_FALSE(versions);
  EXPECT_EQ(describe_error(versions.error()),
            "Database error: Conversion error from type Text at index: 2, invalid type: null, expected f64 at line 1 "
            "column 13");
}

TEST(RuleStorage, ResetDate) {
  Database db = quillmark::fixtures::memory_workspace();
  struct Refused {
    std::string account;
    const char* date;
  };
  // 2024-02-30 has the right form but is no calendar day. The last case has an acceptable empty
  // date, so its 201-character account id alone causes the refusal.
  const Refused refused[] = {{"a", "2024-13-01"}, {"a", "2024-02-30"}, {"a", "yesterday"}, {std::string(201, 'x'), ""}};
  for (const auto& r : refused) {
    EXPECT_EQ(set_rules_reset_from(db, r.account, r.date), fail(CoreError::validation("Invalid account rules reset")))
        << r.date;
  }
  EXPECT_EQ(read_account_rule_settings(db, "a"), AccountRuleSettings{});
  // Reading the settings gives defaults with or without a row, so the count is needed to show that
  // nothing was written.
  EXPECT_EQ(db.query_row("SELECT count(*) FROM account_rule_settings", [](const Statement& s) { return s.column_int64(0); }),
            0);

  // 200 characters is the longest id accepted. There is no row yet, so one is created with default
  // values around the date.
  ASSERT_TRUE(set_rules_reset_from(db, std::string(200, 'x'), "2024-03-05"));
  EXPECT_EQ(read_account_rule_settings(db, std::string(200, 'x')), (AccountRuleSettings{"00:00", "none", "2024-03-05"}));

  ASSERT_TRUE(db.execute("INSERT INTO account_rule_settings VALUES ('a','09:30','challenge','')"));
  // An existing row keeps its day start and stage; an empty date then clears the reset.
  ASSERT_TRUE(set_rules_reset_from(db, "a", "2024-03-05"));
  EXPECT_EQ(read_account_rule_settings(db, "a"), (AccountRuleSettings{"09:30", "challenge", "2024-03-05"}));
  ASSERT_TRUE(set_rules_reset_from(db, "a", ""));
  EXPECT_EQ(read_account_rule_settings(db, "a"), (AccountRuleSettings{"09:30", "challenge", ""}));
}
