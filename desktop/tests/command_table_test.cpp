// Every registered command matches its row of the full command table below: arguments
// in order with their kinds, where it runs, its use of the state and its owner. Rows of
// areas not built yet are simply absent from the registered table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "desktop/dispatcher.h"

namespace quillmark::desktop {
namespace {

// name | arguments | runs | state lock | owner
constexpr const char* kTable[] = {
    "get_user_settings | (none) | main | yes | 2",
    "save_user_setting | key text; value JSON value | main | yes | 2",
    "show_in_folder | path text | main | no (no state) | 2",
    "show_data_folder | (none) | main | no (no state) | 2",
    "open_feedback | target text | main | no (no state) | 2",
    "send_feedback | email text; message text | task | no (reads the state) | 2",
    "pick_backdrop_image | (none) | task | no (no state) | 2",
    "app_version | (none) | main | no (no state) | 2",
    "quit_app | (none) | main | no (no state) | 2",
    "check_update | (none) | task | updater lock | 2",
    "install_update | (none) | task | updater lock | 2",
    "import_fields | (none) | main | yes | 4",
    "import_read_file | name text; data text; sheet optional text | task | yes | 4",
    "import_preview | csvText text; mapping optional JSON value; accountId optional text; timezone optional text; commissions optional record CommissionRates; skipCommissions optional flag | task | yes | 4",
    "import_commit | previewId text; skipDuplicates flag; skipPossible optional flag; accountId optional text; timezone optional text; commissions optional record CommissionRates; skipCommissions optional flag | task | yes | 4",
    "undo_import_batch | batchId text | main | yes | 4",
    "get_import_context | (none) | main | yes | 4",
    "read_trades | accountId optional text | main | yes | 5",
    "trade_risk | rowIndex integer; stop optional number; target optional number | main | yes | 5",
    "review_trade | rowIndex integer; data JSON value | main | yes | 5",
    "edit_trade | rowIndex integer; data JSON value | main | yes | 5",
    "bulk_edit_trades | rowIndices list of integers; data JSON value | main | yes | 5",
    "delete_trades | rowIndices list of integers | main | yes | 5",
    "duplicate_trades | accountId optional text | main | yes | 5",
    "add_manual_trade | trade record ManualTrade | main | yes | 5",
    "create_account | name text; startingBalance optional number | main | yes | 5",
    "delete_account | accountId text | main | yes | 5",
    "save_account_settings | accountId text; startingBalance optional number | main | yes | 5",
    "save_account_costs | accountId text; costs record AccountCosts | main | yes | 5",
    "recalculate_account_commissions | accountId text | main | yes | 5",
    "save_account_currency | accountId text; currency text | main | yes | 5",
    "reinterpret_account_times | accountId text; timezone text | main | yes | 5",
    "undo_reinterpret_times | (none) | main | yes | 5",
    "save_breakeven_rule | accountId optional text; rule optional record BreakevenRule | main | yes | 5",
    "list_trade_screenshots | accountId optional text | main | yes | 5",
    "add_trade_screenshot | rowIndex integer; image text; thumb text; width optional count; height optional count; caption optional text | main | yes | 5",
    "read_trade_screenshot | id text; thumb flag | main | yes | 5",
    "update_trade_screenshot | id text; caption text | main | yes | 5",
    "delete_trade_screenshot | id text | main | yes | 5",
    "export_trades | fileName text; contents text | main | yes | 5",
    "export_trades_csv | fileName text | main | yes | 5",
    "export_image | fileName text; dataUrl text | main | yes | 5",
    "trade_summary | rowIndices list of integers | main | yes | 6",
    "quiz_summary | rowIndices list of integers | main | yes | 6",
    "dashboard | accountId optional text; filter optional record DashboardFilter | main | yes | 7",
    "read_journal | (none) | main | yes | 8",
    "save_trade_journal | rowIndex integer; data JSON value | main | yes | 8",
    "save_daily_journal | dateKey text; dailyNotes text; emotionalState text | main | yes | 8",
    "journal_session | accountId text; date text; mindsetOn flag | main | yes | 8",
    "journal_preview | accountId text; rowIndex integer; setup text; plan text; mindset text; mistakes list of texts; mindsetOn flag | main | yes | 8",
    "create_journal_tag | label text; kind optional text | main | yes | 8",
    "update_journal_tag | id text; label optional text; archived optional flag; kind optional text | main | yes | 8",
    "merge_journal_tags | source text; target text; kind optional text | main | yes | 8",
    "delete_journal_tag | id text; kind optional text | main | yes | 8",
    "read_account_rules | accountId text | main | yes | 8",
    "read_all_account_rule_status | (none) | main | yes | 8",
    "save_account_rule | accountId text; kind text; rule optional record Rule; applyAllHistory flag | main | yes | 8",
    "save_account_rule_settings | accountId text; tradingDayStart text; stage text | main | yes | 8",
    "reset_account_rules | accountId text; undo flag | main | yes | 8",
    "pick_insight | exclude optional text; accountId optional text; filter optional record DashboardFilter | main | yes | 9",
    "read_strategies | (none) | main | yes | 10",
    "save_strategy | name text; description text; confluences list of texts; color text; originalName optional text; examples optional list of texts | main | yes | 10",
    "delete_strategy | name text | main | yes | 10",
    "read_goals_status | dayKey optional text; weekKey optional text; monthKey optional text | main | yes | 11",
    "save_personal_goal | id optional text; period text; label text; enabled flag; weight optional integer; suggestion optional text; starts optional text; ends optional text | main | yes | 11",
    "delete_personal_goal | id text | main | yes | 11",
    "reorder_personal_goals | ids list of texts | main | yes | 11",
    "set_goal_check | goalId text; periodKey text; done optional flag | main | yes | 11",
    "read_goals_calendar | monthKey optional text | main | yes | 11",
    "read_recap | period text; periodKey text | main | yes | 12",
    "list_recaps | query optional record RecapQuery | main | yes | 12",
    "save_recap | recap record Recap | main | yes | 12",
    "delete_recap | period text; periodKey text | main | yes | 12",
    "read_recap_card | period text; periodKey text | main | yes | 12",
    "read_showcase | (none) | main | yes | 13",
    "add_to_showcase | rowIndex integer; kind text; settings JSON value; note optional text | main | yes | 13",
    "add_day_to_showcase | date text | main | yes | 13",
    "update_showcase_card | id text; pinned optional flag; note optional text; settings optional JSON value | main | yes | 13",
    "remove_showcase_card | id text | main | yes | 13",
    "read_achievements | (none) | main | yes | 13",
    "mark_achievements_seen | ids list of texts | main | yes | 13",
    "sync_xp | kinds optional list of texts | main | yes | 13",
    "reset_workspace | (none) | main | yes | 14",
    "export_backup | fileName text; device JSON value | main | yes | 14",
    "stage_backup | raw bytes | main | yes | 14",
    "apply_backup | mode text | main | yes | 14",
    "discard_backup | (none) | main | yes | 14",
    "show_backup_folder | (none) | main | no (no state) | 14",
};

// Writes a registered row in the notation of kTable, so that a whole command is checked with one
// string comparison and a mismatch prints both lines. The separators must stay exactly as in the
// table: " | " between the five fields and "; " between arguments. Arguments keep their registered
// order, so a changed order counts as a mismatch too.
std::string render(const CommandRow& row) {
  std::string args;
  for (const auto& a : row.args) {
    if (!args.empty()) args += "; ";
    // A raw body is written without a key, as in "stage_backup | raw bytes". The continue skips
    // the "key kind" form used for the other arguments.
    if (a.kind == ArgKind::Bytes) {
      args += "raw bytes";
      continue;
    }
    args += a.key + " " + std::string(arg_kind_name(a.kind));
    // The two record kinds also carry the name of their type, so "rule optional record Rule" and
    // "rule optional record BreakevenRule" stay different. A command that switches to another
    // record type therefore fails the comparison.
    if (a.kind == ArgKind::Record || a.kind == ArgKind::OptRecord) args += " " + a.record_type;
  }
  // A command without arguments is spelled out as "(none)", as the table does, and does not leave
  // an empty field.
  if (args.empty()) args = "(none)";
  // The empty text is what remains if the state is none of the values handled below. No table row
  // has an empty state field, so such a command fails its comparison and does not pass unnoticed.
  // A new value needs its own case here and its wording in the table.
  const char* state = "";
  switch (row.state) {
    case StateUse::Lock: state = "yes"; break;
    case StateUse::Read: state = "no (reads the state)"; break;
    case StateUse::None: state = "no (no state)"; break;
    case StateUse::Updater: state = "updater lock"; break;
  }
  // The owner is written as the number behind its enumerator, so renumbering the enumeration would
  // change the rendered rows and break the match with the table.
  return row.name + " | " + args + " | " + (row.runs == Runs::Main ? "main" : "task") + " | " + state + " | " +
         std::to_string(static_cast<int>(row.owner));
}

// The literal by command name. A name written twice would let one of its rows go
// unchecked: that fails here.
std::map<std::string, std::string> typed_table() {
  std::map<std::string, std::string> out;
  for (const char* line : kTable) {
    std::string s(line);
    // The name runs up to the first space, which stands before the first " | ". "quit_app | (none)
    // | main | no (no state) | 2" gives "quit_app". The stored value is the full line, name
    // included, because render() produces the name as well.
    std::string name = s.substr(0, s.find(' '));
    // emplace() leaves an existing entry untouched and returns false in its second member. The
    // first of two equal names is therefore the one kept, and the expectation reports the other
    // and lets the loop go on to find further duplicates.
    EXPECT_TRUE(out.emplace(name, s).second) << "written twice: " << name;
  }
  return out;
}

// Every registered row, from whichever file of its area registers it, is its row of the
// table: arguments, where it runs, its use of the state and its owner.
TEST(CommandTable, EveryRegisteredRowMatchesItsTableRow) {
  auto table = typed_table();
  // The loop runs over the registered commands and not over the table, so a table row without a
  // command is no failure here. The reverse is one: a command must have its row before it can be
  // registered.
  for (const CommandRow* row : standard_commands().rows()) {
    auto it = table.find(row->name);
    if (it == table.end()) {
      ADD_FAILURE() << "registered command not in the table: " << row->name;
      // There is no table row to compare with, and reading through the end iterator would be
      // undefined. The loop goes on, so one run lists the other unknown or differing commands as
      // well.
      continue;
    }
    EXPECT_EQ(render(*row), it->second);
    // render() does not look at the body, so a command registered without a function would still
    // match its row. This catches it, and names the command.
    EXPECT_TRUE(static_cast<bool>(row->body)) << row->name;
  }
  // The shell's and the backup area's commands stand on their own (a failed start still
  // answers them): each of them is registered.
  for (const auto& [name, line] : table) {
    // The pipe and the space are part of the suffix so that only owner 2 matches: a row of owner
    // 12 ends in "| 12", which does not end in "| 2". show_backup_folder belongs to owner 14 and
    // is picked by name, since the other rows of that owner are not demanded here.
    if (line.ends_with("| 2") || name == "show_backup_folder") {
      // The loop above cannot notice a command that was never registered. This lookup goes the
      // other way, from the table to the registry, and so turns a lost registration into a
      // failure.
      EXPECT_NE(standard_commands().find(name), nullptr) << name;
    }
  }
}

}  // namespace
}  // namespace quillmark::desktop
