#include "core/trades/delete.h"

#include <boost/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/trades/duplicates.h"
#include "core/json.h"
#include "core/model.h"
#include "core/screenshots/files.h"
#include "core/sql.h"

namespace quillmark::core {

namespace {

using FillPair = std::pair<std::string, std::string>;  // account, fill id

// Hands each group's first listed override to its unlisted members that have none.
Status hand_over_overrides(Database& db, const std::vector<Trade>& trades, const std::vector<const Trade*>& scope,
                           const std::unordered_set<std::int64_t>& listed) {
  const auto groups = trades::find_duplicate_trades(std::span<const Trade* const>(scope));
  if (groups.empty()) return {};
  auto by_row = [&](std::int64_t row) -> const Trade& {
    // The trades come in ascending row index, so a search finds a member.
    return *std::lower_bound(trades.begin(), trades.end(), row,
                             [](const Trade& t, std::int64_t r) { return t.row_index < r; });
  };
  for (const auto& group : groups) {
    const std::string* donor = nullptr;
    for (std::int64_t row : group) {
      const Trade& t = by_row(row);
      if (listed.contains(row) && t.outcome_override) {
        donor = &*t.outcome_override;
        break;
      }
    }
    if (!donor) continue;
    for (std::int64_t row : group) {
      if (listed.contains(row) || by_row(row).outcome_override) continue;
      if (auto w = db.execute("UPDATE trades SET outcome_override=?1 WHERE row_index=?2", *donor, row); !w)
        return fail(std::move(w.error()));
    }
  }
  return {};
}

// Releases the fill ids that no surviving trade names. Overrides change nothing here, so
// the trades read before them still stand; and a pair carries its account, so only the
// survivors of the listed trades' accounts can keep one. A survivor's legs are read only
// when their stored text names one of its account's released ids (or holds an escape).
Status release_fill_ids(Database& db, const std::vector<Trade>& trades, const std::vector<const Trade*>& scope,
                        const std::unordered_set<std::int64_t>& listed) {
  std::vector<FillPair> released;
  std::set<FillPair> wanted;
  std::unordered_map<std::string, std::vector<std::string>> quoted_ids;  // account -> "\"id\""
  for (const auto& t : trades) {
    if (!listed.contains(t.row_index)) continue;
    for (auto& pair : trades::collect_trade_fill_ids(t)) {
      if (wanted.insert(pair).second) quoted_ids[pair.first].push_back(json::to_string(boost::json::value(pair.second)));
      released.push_back(std::move(pair));
    }
  }
  if (released.empty()) return {};
  std::set<FillPair> kept;
  std::string text;
  for (const Trade* t : scope) {
    if (listed.contains(t->row_index) || t->fills.is_null()) continue;
    auto ids = quoted_ids.find(t->account);
    if (ids == quoted_ids.end()) continue;
    text.clear();
    json::Writer writer(text);
    t->fills.write(writer);
    // Text with an escape may spell an id another way: its legs are read whatever it says.
    if (text.find('\\') == std::string::npos &&
        std::none_of(ids->second.begin(), ids->second.end(),
                     [&](const std::string& id) { return text.find(id) != std::string::npos; }))
      continue;
    for (auto& pair : trades::collect_trade_fill_ids(*t))
      if (wanted.contains(pair)) kept.insert(std::move(pair));
  }
  for (const auto& [account, fill_id] : released) {
    if (kept.contains({account, fill_id})) continue;
    if (auto d = db.execute("DELETE FROM import_fill_ids WHERE account_id=?1 AND fill_id=?2", account, fill_id); !d)
      return fail(std::move(d.error()));
  }
  return {};
}

}  // namespace

Result<std::int64_t> delete_trades(Database& db, const std::filesystem::path& screenshots_folder,
                                   const std::vector<std::int64_t>& row_indices) {
  if (row_indices.empty()) return invalid("Select at least one trade");
  const std::unordered_set<std::int64_t> listed(row_indices.begin(), row_indices.end());

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  auto trades = read_trade_rows(db);
  if (!trades) return fail(std::move(trades.error()));

  // Groups and fill pairs never cross accounts: only the listed trades' accounts matter.
  std::unordered_set<std::string> accounts;
  for (const auto& t : *trades)
    if (listed.contains(t.row_index)) accounts.insert(t.account);
  std::vector<const Trade*> scope;
  for (const auto& t : *trades)
    if (accounts.contains(t.account)) scope.push_back(&t);

  if (auto s = hand_over_overrides(db, *trades, scope, listed); !s) return fail(std::move(s.error()));
  if (auto s = release_fill_ids(db, *trades, scope, listed); !s) return fail(std::move(s.error()));

  std::vector<std::string> files;
  std::int64_t deleted = 0;
  for (std::int64_t row : row_indices) {
    auto names = db.query_list(
        "SELECT file_name,thumb_name FROM trade_screenshots WHERE row_index=?1",
        [](const Statement& r) { return std::pair{std::string(r.column_text(0)), std::string(r.column_text(1))}; },
        row);
    if (!names) return fail(std::move(names.error()));
    for (auto& [image, preview] : *names) {
      files.push_back(std::move(image));
      files.push_back(std::move(preview));
    }
    if (auto d = db.execute("DELETE FROM trade_screenshots WHERE row_index=?1", row); !d)
      return fail(std::move(d.error()));
    auto d = db.execute("DELETE FROM trades WHERE row_index=?1", row);
    if (!d) return fail(std::move(d.error()));
    deleted += *d;
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  screenshots::remove_screenshot_files(screenshots_folder, files);
  return deleted;
}

}  // namespace quillmark::core
