/*
 * Maps the two rule tables to records and passes database failures up as results. Reading checks
 * that the columns and the stored JSON can be read, but not whether a rule's fields make sense
 * together. The one write touches only the reset date, so it can create or update a settings row
 * without overwriting the day start or stage saved elsewhere.
 */
#include "core/rules/storage.h"

#include "core/rules/json_forms.h"
#include "core/sql.h"

namespace quillmark::core {

namespace {

constexpr std::size_t kMaxAccountIdBytes = 200;

// Copies the text, because SQLite keeps a column's memory valid only until the statement moves on
// or ends.
Result<std::string> text_column(const Statement& row, int index) {
  auto v = row.read_text(index);
  if (!v) return fail(std::move(v.error()));
  return std::string(*v);
}

}  // namespace

Result<AccountRuleSettings> read_account_rule_settings(Database& db, std::string_view account_id) {
  auto stmt = db.prepare("SELECT trading_day_start,stage,reset_from FROM account_rule_settings WHERE account_id=?1");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto s = stmt->bind_text(1, account_id); !s) return fail(std::move(s.error()));
  auto more = stmt->step();
  if (!more) return fail(std::move(more.error()));
  AccountRuleSettings settings;
  if (!*more) return settings;
  // Each index is a position in the SELECT list above, so the two must change together.
  for (auto [index, field] : {std::pair{0, &AccountRuleSettings::trading_day_start},
                              std::pair{1, &AccountRuleSettings::stage}, std::pair{2, &AccountRuleSettings::reset_from}}) {
    auto v = text_column(*stmt, index);
    if (!v) return fail(std::move(v.error()));
    settings.*field = std::move(*v);
  }
  return settings;
}

Result<std::vector<RuleVersion>> read_account_rule_versions(Database& db, std::string_view account_id) {
  return db.query_list(
      "SELECT rule_type,effective_from,definition FROM account_rule_versions WHERE account_id=?1 "
      "ORDER BY effective_from,rule_type",
      [](const Statement& row) -> Result<RuleVersion> {
        RuleVersion v;
        auto kind = text_column(row, 0);
        if (!kind) return fail(std::move(kind.error()));
        auto from = text_column(row, 1);
        if (!from) return fail(std::move(from.error()));
        v.kind = std::move(*kind);
        v.effective_from = std::move(*from);
        // NULL marks a removal, so it is tested before the text is read and leaves the definition
        // empty.
        if (row.column_is_null(2)) return v;
        auto text = row.read_text(2);
        if (!text) return fail(std::move(text.error()));
        auto rule = rule_from_json(*text);
        // The reader's invalid-data error becomes a database error, since the bad text came from
        // storage and not from the caller.
        if (!rule)
          return fail(CoreError::database("Conversion error from type Text at index: 2, " + rule.error().message));
        v.definition = std::move(*rule);
        return v;
      },
      account_id);
}

Status set_rules_reset_from(Database& db, std::string_view account_id, std::string_view reset_from) {
  // Empty text skips the date check because it is the value that clears the reset.
  if (account_id.size() > kMaxAccountIdBytes || (!reset_from.empty() && !parse_date(reset_from)))
    return invalid("Invalid account rules reset");
  auto r = db.execute(
      "INSERT INTO account_rule_settings(account_id,reset_from) VALUES (?1,?2) "
      "ON CONFLICT(account_id) DO UPDATE SET reset_from=excluded.reset_from",
      account_id, reset_from);
  if (!r) return fail(std::move(r.error()));
  return {};
}

}  // namespace quillmark::core
