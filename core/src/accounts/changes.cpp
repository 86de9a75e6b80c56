/*
 * Creates, changes and deletes accounts directly in the database, checking the input before
 * anything is written. Creating and deleting touch several tables and so run inside a transaction
 * of their own, while the balance and currency setters open none. A balance lives in its own
 * table, keyed by account identifier, apart from the account's row. An account can exist through
 * its trades alone, which is why the currency setter may have to add a row first.
 */
#include "core/accounts/changes.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core {

namespace {


// No balance passes, as it means none is set. The range test is negated as a whole, so NaN fails
// it; the upper bound is exclusive, so exactly 1e13 is refused.
Status check_balance(std::optional<double> balance) {
  if (balance && !(std::isfinite(*balance) && *balance > 0 && *balance < kMaxStartingBalance))
    return invalid("Starting balance must be a positive amount below 10 trillion");
  return {};
}

std::string now_text() { return rfc3339_utc(default_clock().now()); }


}  // namespace

Result<std::string> insert_account(Database& db, std::string_view name, std::optional<double> balance) {
  // The length is taken after collapsing, so "  My   Account " counts as the 10 characters of "My
  // Account", and the collapsed form is also what is compared and stored.
  const std::string normalised = text::collapse_white_space(name);
  const std::size_t length = text::char_count(normalised);
  if (length == 0 || length > 32) return invalid("Use an account name between 1 and 32 characters");

  auto names = load_account_names(db);
  if (!names) return fail(std::move(names.error()));
  for (const auto& [id, stored] : *names) {
    if (stored.size() == normalised.size() && text::ascii_iequals(stored, normalised))
      return invalid("An account called \"" + normalised + "\" already exists");
  }
  if (auto ok = check_balance(balance); !ok) return fail(std::move(ok.error()));

  auto id = new_uuid();
  if (!id) return fail(std::move(id.error()));
  // Opened only after every check has passed. A return before the commit leaves the transaction
  // unfinished, so an account cannot remain without the balance it was asked to have.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // Read once so that the account's creation time and the balance's time are the same text.
  const std::string created = now_text();
  boost::json::object record{
      {"id", *id},
      {"name", normalised},
      {"broker", ""},
      {"columnMapping", nullptr},
      {"commissions", boost::json::object()},
      {"symbolMappings", boost::json::object()},
      {"created", created},
  };
  if (auto written = upsert_account(db, record); !written) return fail(std::move(written.error()));
  if (balance) {
    // A plain insert is enough because the identifier was generated just above and has no balance
    // row yet.
    if (auto row = db.execute("INSERT INTO account_balances VALUES (?1,?2,?3)", *id, *balance, created); !row)
      return fail(std::move(row.error()));
  }
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return std::move(*id);
}

Status set_starting_balance(Database& db, std::string_view account_id, std::optional<double> balance) {
  if (account_id.size() > 200) return invalid("Invalid account");
  if (auto ok = check_balance(balance); !ok) return ok;
  // Both branches give a row count that is ignored, so clearing a balance that was never set
  // succeeds.
  Result<std::int64_t> written =
      balance ? db.execute(
                    "INSERT INTO account_balances VALUES (?1,?2,?3) ON CONFLICT(account_id) DO UPDATE SET "
                    "starting_balance=excluded.starting_balance,updated=excluded.updated",
                    account_id, *balance, now_text())
              : db.execute("DELETE FROM account_balances WHERE account_id=?1", account_id);
  if (!written) return fail(std::move(written.error()));
  return {};
}

Result<std::string> save_account_currency(Database& db, std::string_view account_id, std::string_view currency) {
  const std::string code = text::ascii_upper(text::trim(currency));
  if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; }))
    return invalid("Use a three-letter currency code, for example USD or EUR");
  if (auto known = check_account_known(db, account_id); !known) return fail(std::move(known.error()));

  auto changed = db.execute("UPDATE accounts SET default_currency=?1 WHERE account_id=?2", code, account_id);
  if (!changed) return fail(std::move(changed.error()));
  // No updated row means the account, already confirmed as known, has only trades so far.
  if (*changed == 0) {
    auto name = new_account_row_name(db, account_id);
    if (!name) return fail(std::move(name.error()));
    // The values are matched to columns by position, so this statement must follow any change to
    // the table's column order or number.
    auto row = db.execute("INSERT INTO accounts VALUES (?1,?2,'','local','','',?3,'{}','{}','null',?4)", account_id,
                          *name, code, now_text());
    if (!row) return fail(std::move(row.error()));
  }
  return code;
}

Result<DeletedAccount> delete_account_rows(Database& db, std::string_view account_id) {
  if (auto known = check_account_known(db, account_id); !known) return fail(std::move(known.error()));
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));

  DeletedAccount out;
  // The file names are collected before any delete, because the join needs both the screenshot
  // rows and the trades that tie them to the account.
  auto names = db.query_list(
      "SELECT s.file_name,s.thumb_name FROM trade_screenshots s JOIN trades t ON t.row_index=s.row_index "
      "WHERE t.account_id=?1",
      [](const Statement& row) -> Result<std::pair<std::string, std::string>> {
        auto file = row.read_text(0);
        if (!file) return fail(std::move(file.error()));
        auto thumb = row.read_text(1);
        if (!thumb) return fail(std::move(thumb.error()));
        return std::pair{std::string(*file), std::string(*thumb)};
      },
      account_id);
  if (!names) return fail(std::move(names.error()));
  for (auto& [file, thumb] : *names) {
    // Each screenshot adds two entries, so three screenshots give six names.
    out.screenshot_files.push_back(std::move(file));
    out.screenshot_files.push_back(std::move(thumb));
  }

  // Screenshot rows carry no account of their own here and are found through the trades, so they
  // must go before the trades do.
  if (auto shots = db.execute(
          "DELETE FROM trade_screenshots WHERE row_index IN (SELECT row_index FROM trades WHERE account_id=?1)",
          account_id);
      !shots)
    return fail(std::move(shots.error()));
  auto trades = db.execute("DELETE FROM trades WHERE account_id=?1", account_id);
  if (!trades) return fail(std::move(trades.error()));
  out.trades = *trades;

  // Fixed statements, one per table the account owns rows in; the accounts row goes last.
  static constexpr std::string_view kOwned[] = {
      "DELETE FROM account_balances WHERE account_id=?1",
      "DELETE FROM account_rule_versions WHERE account_id=?1",
      "DELETE FROM account_rule_settings WHERE account_id=?1",
      "DELETE FROM pending_fills WHERE account_id=?1",
      "DELETE FROM import_fill_ids WHERE account_id=?1",
      "DELETE FROM accounts WHERE account_id=?1",
  };
  // Each statement takes the account identifier as its sole parameter, so a further owned table
  // needs just another entry above.
  for (std::string_view sql : kOwned) {
    if (auto gone = db.execute(sql, account_id); !gone) return fail(std::move(gone.error()));
  }
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return out;
}

}  // namespace quillmark::core
