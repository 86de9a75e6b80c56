#include "core/accounts/account.h"

namespace quillmark::core {

Result<std::string> read_account_id_row(const Statement& row) {
  auto id = row.read_text(0);
  if (!id) return fail(std::move(id.error()));
  return std::string(*id);
}

Result<std::map<std::string, std::string, std::less<>>> load_account_names(Database& db) {
  auto rows = db.query_list("SELECT account_id,name FROM accounts", [](const Statement& row)
                                -> Result<std::pair<std::string, std::string>> {
    auto id = read_account_id_row(row);
    if (!id) return fail(std::move(id.error()));
    if (row.column_is_null(1)) return std::pair{std::move(*id), std::string()};
    auto name = row.read_text(1);
    if (!name) return fail(std::move(name.error()));
    return std::pair{std::move(*id), std::string(*name)};
  });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, std::string, std::less<>>(std::make_move_iterator(rows->begin()),
                                                         std::make_move_iterator(rows->end()));
}

Result<std::map<std::string, double, std::less<>>> load_starting_balances(Database& db) {
  auto rows = db.query_list("SELECT account_id,starting_balance FROM account_balances",
                            [](const Statement& row) -> Result<std::pair<std::string, double>> {
                              auto id = read_account_id_row(row);
                              if (!id) return fail(std::move(id.error()));
                              auto balance = row.read_double(1);
                              if (!balance) return fail(std::move(balance.error()));
                              return std::pair{std::move(*id), *balance};
                            });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, double, std::less<>>(rows->begin(), rows->end());
}

Result<std::vector<std::string>> list_account_ids(Database& db) {
  return db.query_list("SELECT account_id FROM accounts UNION SELECT COALESCE(account_id,'') FROM trades ORDER BY 1",
                       read_account_id_row);
}

}  // namespace quillmark::core
