/*
 * Loads all the saved trades, filters them by account in memory, and leaves the grouping to
 * find_duplicate_trades, which sorts by row index itself.
 */
#include "core/trades/duplicate_groups.h"

#include "core/trades/duplicates.h"
#include "core/model.h"

namespace quillmark::core {

Result<std::vector<std::vector<std::int64_t>>> duplicate_groups(Database& db, std::optional<std::string_view> account) {
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  if (account && *account == "all") account.reset();
  // These point into `trades`, which must stay alive and unresized until the grouping returns.
  std::vector<const Trade*> kept;
  kept.reserve(trades->size());
  for (const auto& t : *trades)
    if (!account || t.account == *account) kept.push_back(&t);
  return trades::find_duplicate_trades(std::span<const Trade* const>(kept));
}

}  // namespace quillmark::core
