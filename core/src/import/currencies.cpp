/*
 * Decides which currency each account of an import has, then gives it to the trades that name
 * none. A first pass over the rows counts the usable codes per account; a second goes through the
 * accounts, compares the winning code with the stored default and either writes it, keeps the
 * stored one or notes a mismatch; a last pass fills the blank rows from what the second settled.
 * The rows must already carry their accounts, and a database error ends the work at once, leaving
 * the undoing to the caller's transaction.
 */
#include "core/import/currencies.h"

#include <map>

#include "core/clock.h"
#include "core/json.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/trade.h"

namespace quillmark::core::import {

namespace {

// The file's currency of a trade: its text trimmed and upper-cased when that leaves
// exactly three letters A to Z.
std::optional<std::string> file_currency(std::string_view currency) {
  std::string code = text::ascii_upper(text::trim(currency));
  // " eur " becomes "EUR" and counts; "EURO" has four characters and "US$" fails the letter test
  // below, so neither gives a code.
  if (code.size() != 3) return std::nullopt;
  for (char c : code)
    if (c < 'A' || c > 'Z') return std::nullopt;
  return code;
}

}  // namespace

Result<bool> account_has_trades(Database& db, const std::string& account) {
  // A NULL account reads as "", as the trade reader reads it.
  return db.query_row("SELECT EXISTS(SELECT 1 FROM trades WHERE account_id=?1 OR (?1='' AND account_id IS NULL))",
                      [](const Statement& r) { return r.column_int64(0) != 0; }, account);
}

Result<CurrencyOutcome> settle_currencies(Database& db, std::vector<Trade>& rows,
                                          const std::function<Result<bool>(const std::string&)>& has_saved_trades) {
  std::map<std::string, std::map<std::string, std::size_t>> tally;
  for (const auto& row : rows) {
    // The entry is made even when the row has no usable code, so the loop below still visits the
    // account and its blank rows get a currency.
    auto& codes = tally[row.account];
    if (auto code = file_currency(row.currency)) ++codes[*code];
  }

  CurrencyOutcome outcome;
  // The keys view the account names held in `tally`, which must therefore stay alive and unchanged
  // until the last loop is done.
  std::map<std::string_view, std::string> currency_of;
  for (const auto& [account, codes] : tally) {
    auto stored = db.query_list("SELECT COALESCE(default_currency,'') FROM accounts WHERE account_id=?1",
                                [](const Statement& row) { return std::string(row.column_text(0)); }, account);
    if (!stored) return fail(std::move(stored.error()));
    // An account without a row and one with a NULL or empty currency both end up as an empty
    // `current`.
    std::string current = stored->empty() ? std::string() : std::move(stored->front());

    std::optional<std::string> file;
    std::size_t best = 0;
    for (const auto& [code, count] : codes) {
      // Codes come in sorted order and only a higher count replaces the choice, so with EUR 2 and
      // USD 2 the answer stays EUR.
      if (count > best) file = code, best = count;
    }

    auto take_file_currency = [&]() -> Status {
      auto changed = db.execute("UPDATE accounts SET default_currency=?2 WHERE account_id=?1", account, *file);
      if (!changed) return fail(std::move(changed.error()));
      if (*changed == 0) {
        // No row was updated, so the account has none yet. The values go in by position and must
        // follow the column order of the accounts table.
        auto inserted = db.execute("INSERT INTO accounts VALUES (?1,'','','local','','',?2,'{}','{}','null',?3)",
                                   account, *file, rfc3339_utc(default_clock().now()));
        if (!inserted) return fail(std::move(inserted.error()));
      }
      outcome.set.emplace_back(account, *file);
      currency_of[account] = *file;
      return {};
    };

    // "USD" on an account without trades is the untouched default of a new account.
    bool untouched_default = false;
    if (current == "USD" && file && *file != "USD") {
      auto has_trades = has_saved_trades(account);
      if (!has_trades) return fail(std::move(has_trades.error()));
      untouched_default = !*has_trades;
    }

    Status done;
    // Both ways into this branch imply that `file` holds a code, which take_file_currency relies
    // on.
    if ((current.empty() && file) || untouched_default) {
      done = take_file_currency();
    } else if (current.empty()) {
      // Only the rows get this "USD"; nothing is stored, so the account still counts as having no
      // currency at the next import.
      currency_of[account] = "USD";
    } else {
      // Rows that state the other currency keep it; only blank ones take the stored currency.
      if (file && *file != current) outcome.mismatch.push_back({account, *file, current});
      currency_of[account] = current;
    }
    if (!done) return fail(std::move(done.error()));
  }

  for (auto& row : rows) {
    // Text that was no usable code, such as "US$", is not blank and stays as it is.
    if (!text::trim(row.currency).empty()) continue;
    if (auto it = currency_of.find(row.account); it != currency_of.end()) row.currency = it->second;
  }
  return outcome;
}

void write_currency_outcome(json::Writer& out, const CurrencyOutcome& outcome) {
  if (!outcome.set.empty()) {
    out.key("currencySet").begin_object();
    for (const auto& [account, code] : outcome.set) out.key(account).string(code);
    out.end_object();
  }
  if (!outcome.mismatch.empty()) {
    out.key("currencyMismatch").begin_object();
    for (const auto& m : outcome.mismatch) {
      out.key(m.account).begin_object();
      out.key("file").string(m.file);
      out.key("account").string(m.account_currency);
      out.end_object();
    }
    out.end_object();
  }
}

}  // namespace quillmark::core::import
