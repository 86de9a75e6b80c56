/*
 * Saves settings as JSON text under their keys in a fresh database, then loads them back as one
 * map. Keys are checked for length on saving and otherwise kept exactly, spaces included. The map
 * follows the order in which keys were first saved, and saving a key again changes its value but
 * not its place. A value that does not parse makes the whole load fail.
 */
#include "core/settings.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sql.h"
#include "testing/memory_db.h"

namespace bj = boost::json;
using namespace quillmark::core;
using quillmark::fixtures::error_of;
using quillmark::fixtures::fresh_db;
using quillmark::fixtures::value_of;

TEST(Settings, KeysValuesAndOrder) {
  Database db = fresh_db();
  EXPECT_TRUE(value_of(load_settings(db)).empty());
  std::string k200(200, 'k'), k201(201, 'k');
  std::string wide100, wide101;
  // Each letter takes two bytes, so 100 of them fill the 200 allowed and 101 take 202. The limit
  // is on bytes: counted as characters, 101 would pass.
  for (int i = 0; i < 100; ++i) wide100 += "\xC3\xA9";
  wide101 = wide100 + "\xC3\xA9";
  EXPECT_TRUE(save_setting(db, k200, 1));
  EXPECT_TRUE(save_setting(db, wide100, 2));
  for (const std::string& bad : {k201, wide101, std::string()}) {
    auto r = save_setting(db, bad, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(describe_error(r.error()), "Invalid settings key");
  }
  ASSERT_TRUE(save_setting(db, "tradingDayStart", "18:00"));
  ASSERT_TRUE(save_setting(db, "nothing", nullptr));
  ASSERT_TRUE(save_setting(db, " spaced ", "a"));
  ASSERT_TRUE(save_setting(db, "spaced", "b"));
  // Saved like the others but absent from the loaded keys below: load_settings leaves this one
  // out.
  ASSERT_TRUE(save_setting(db, "timeShiftUndo", bj::object{{"x", 1}}));
  ASSERT_TRUE(save_setting(db, "layout", value_of(json::parse(R"({"b":[1,2.5],"a":{"z":true,"y":null}})"))));
  ASSERT_TRUE(save_setting(db, k200, "again"));  // keeps its first place

  auto stored = value_of(db.query_row("SELECT value FROM settings WHERE key='layout'",
                                      [](const Statement& r) { return std::string(r.column_text(0)); }));
  EXPECT_EQ(stored, R"({"b":[1,2.5],"a":{"z":true,"y":null}})");
  EXPECT_EQ(value_of(db.query_row("SELECT COUNT(*) FROM settings WHERE key=?1",
                                  [](const Statement& r) { return r.column_int64(0); }, k200)),
            1);

  SettingsMap s = value_of(load_settings(db));
  std::vector<std::string> keys;
  for (const auto& m : s) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{k200, wide100, "tradingDayStart", "nothing", " spaced ", "spaced", "layout"}));
  EXPECT_EQ(s.at(k200), "again");
  EXPECT_TRUE(s.at("nothing").is_null());
  EXPECT_EQ(json::to_string(s.at("layout")), stored);

  // One cut-off value is enough for load_settings to return an error instead of the remaining
  // settings.
  ASSERT_TRUE(db.execute("UPDATE settings SET value='[1,' WHERE key='spaced'"));
  EXPECT_EQ(error_of(load_settings(db)), "Invalid data: EOF while parsing a value at line 1 column 3");
}
