#include "core/trades/delete.h"

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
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

// Hands each group's first listed override to its unlisted members that have none. `scope`
// holds every trade that shares a key with a listed one, directly or through others, so
// its groups are the groups of the whole table that hold a listed trade.
Status hand_over_overrides(Database& db, const std::vector<const Trade*>& scope,
                           const std::unordered_set<std::int64_t>& listed) {
  const auto groups = trades::find_duplicate_trades(std::span<const Trade* const>(scope));
  if (groups.empty()) return {};
  std::unordered_map<std::int64_t, const Trade*> by_row;
  by_row.reserve(scope.size());
  for (const Trade* t : scope) by_row.emplace(t->row_index, t);
  for (const auto& group : groups) {
    const std::string* donor = nullptr;
    for (std::int64_t row : group) {
      const Trade& t = *by_row.at(row);
      if (listed.contains(row) && t.outcome_override) {
        donor = &*t.outcome_override;
        break;
      }
    }
    if (!donor) continue;
    for (std::int64_t row : group) {
      if (listed.contains(row) || by_row.at(row)->outcome_override) continue;
      if (auto w = db.execute("UPDATE trades SET outcome_override=?1 WHERE row_index=?2", *donor, row); !w)
        return fail(std::move(w.error()));
    }
  }
  return {};
}

// The plain ids (no quote, backslash or control character) one account releases, looked
// for in leg text as they appear there: a quoted string. An id that JSON must escape can
// only appear in text that holds a backslash, which is always looked into, so it needs no
// entry here.
class Needles {
 public:
  void add(const std::string& id) {
    bool plain = std::none_of(id.begin(), id.end(), [](char c) {
      return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (!plain) return;
    if (id.size() >= lengths_.size()) lengths_.resize(id.size() + 1, false);
    lengths_[id.size()] = true;
    ids_.insert(id);
  }

  // Whether stored or written leg text can name one of the ids: it spells one quoted, or
  // holds an escape that may spell one another way. A quoted id starts at a quote and ends
  // at the next one, so the text between each quote and the next is all that is compared,
  // and only when its length is one an id has.
  bool may_name(std::string_view text) const {
    if (text.find('\\') != std::string_view::npos) return true;
    if (ids_.empty()) return false;
    std::size_t at = text.find('"');
    while (at != std::string_view::npos) {
      std::size_t next = text.find('"', at + 1);
      if (next == std::string_view::npos) return false;
      std::size_t length = next - at - 1;
      if (length < lengths_.size() && lengths_[length] && ids_.contains(text.substr(at + 1, length))) return true;
      at = next;
    }
    return false;
  }

 private:
  std::unordered_set<std::string_view> ids_;  // views of the released pairs' ids
  std::vector<bool> lengths_;
};

// The (account, fill id) pairs the listed trades name, each once, and per account the ids
// to look for in stored leg text.
struct ReleasedIds {
  ReleasedIds() = default;
  ReleasedIds(ReleasedIds&&) = default;
  ReleasedIds(const ReleasedIds&) = delete;  // the needles view `wanted`'s own texts
  std::vector<FillPair> pairs;
  std::set<FillPair> wanted;
  std::unordered_map<std::string, Needles> needles;
};

ReleasedIds released_ids(const std::vector<const Trade*>& listed_trades) {
  ReleasedIds out;
  for (const Trade* t : listed_trades)
    for (auto& pair : trades::collect_trade_fill_ids(*t))
      if (!out.wanted.contains(pair)) {
        out.wanted.insert(pair);
        out.pairs.push_back(std::move(pair));
      }
  // The needles view the ids held by `wanted`, whose nodes stay where they are.
  for (const auto& [account, id] : out.wanted) out.needles[account].add(id);
  return out;
}

// Releases every listed pair that is not kept.
Status delete_released(Database& db, const ReleasedIds& ids, const std::set<FillPair>& kept) {
  for (const auto& [account, fill_id] : ids.pairs) {
    if (kept.contains({account, fill_id})) continue;
    if (auto d = db.execute("DELETE FROM import_fill_ids WHERE account_id=?1 AND fill_id=?2", account, fill_id); !d)
      return fail(std::move(d.error()));
  }
  return {};
}

// Releases the fill ids that no surviving trade names. Overrides change nothing here, so
// the trades read before them still stand; and a pair carries its account, so only the
// survivors of the listed trades' accounts can keep one. A survivor's legs are read only
// when their text names one of its account's released ids (or holds an escape).
Status release_fill_ids(Database& db, const std::vector<const Trade*>& listed_trades,
                        const std::vector<const Trade*>& scope, const std::unordered_set<std::int64_t>& listed) {
  const ReleasedIds ids = released_ids(listed_trades);
  if (ids.pairs.empty()) return {};
  std::set<FillPair> kept;
  std::string text;
  for (const Trade* t : scope) {
    if (listed.contains(t->row_index) || t->fills.is_null()) continue;
    // Every account with a released id has an entry, needles or not.
    auto needles = ids.needles.find(t->account);
    if (needles == ids.needles.end()) continue;
    text.clear();
    json::Writer writer(text);
    t->fills.write(writer);
    if (!needles->second.may_name(text)) continue;
    for (auto& pair : trades::collect_trade_fill_ids(*t))
      if (ids.wanted.contains(pair)) kept.insert(std::move(pair));
  }
  return delete_released(db, ids, kept);
}

// ---- reading only the related rows -------------------------------------------------------

// Lists this long or longer, and related sets larger than this, are served by one read of
// every trade.
constexpr std::size_t kRelatedLimit = 2000;

// The keys a trade can share a duplicate group by: its ticket, and (with an entry price)
// its fingerprint, each within its account.
struct TradeKeys {
  std::optional<std::string> ticket;
  std::optional<std::string> print;
};

TradeKeys keys_of(const Trade& t) {
  TradeKeys k;
  if (!t.ticket.empty()) k.ticket = t.ticket;
  if (t.entry) k.print = trades::trade_fingerprint(t);
  return k;
}

// Text read from the table is repaired when it is not UTF-8; such a key may equal the key of
// a row whose stored bytes differ, which no lookup by the stored bytes finds.
bool repaired(std::string_view text) { return text.find("\xEF\xBF\xBD") != std::string_view::npos; }

// The row indices a lookup returns, each once.
Result<std::vector<std::int64_t>> row_list(Database& db, std::string_view sql, const std::string& a,
                                           const std::string& b) {
  return db.query_list(sql, [](const Statement& r) { return r.column_int64(0); }, a, b);
}

// Every stored trade that shares a key with one of `seeds`, directly or through others, the
// seeds included, in row order; nothing when a key cannot be looked up by its stored bytes.
Result<std::optional<std::vector<Trade>>> related_trades(Database& db, std::vector<Trade> seeds) {
  std::map<std::int64_t, Trade> found;
  std::vector<const Trade*> queue;
  std::set<std::pair<std::string, std::string>> tickets_seen, prints_seen;  // (account, key)
  for (auto& t : seeds) {
    auto row = t.row_index;
    auto [it, fresh] = found.emplace(row, std::move(t));
    if (fresh) queue.push_back(&it->second);
  }
  while (!queue.empty()) {
    const Trade* t = queue.back();
    queue.pop_back();
    const TradeKeys keys = keys_of(*t);
    std::vector<std::int64_t> rows;
    if (keys.ticket && tickets_seen.insert({t->account, *keys.ticket}).second) {
      if (repaired(t->account) || repaired(*keys.ticket)) return std::optional<std::vector<Trade>>();
      // A NULL account reads as none.
      auto r = t->account.empty()
                   ? row_list(db,
                              "SELECT row_index FROM trades WHERE account_id IS NULL AND ticket=?2 UNION ALL "
                              "SELECT row_index FROM trades WHERE account_id=?1 AND ticket=?2",
                              t->account, *keys.ticket)
                   : row_list(db, "SELECT row_index FROM trades WHERE account_id=?1 AND ticket=?2", t->account,
                              *keys.ticket);
      if (!r) return fail(std::move(r.error()));
      rows.insert(rows.end(), r->begin(), r->end());
    }
    if (keys.print && prints_seen.insert({t->account, *keys.print}).second) {
      // The fingerprint starts with the entry time, else the date: both read through the
      // (entry_time, date_time) index.
      const std::string& time = t->entry_time.empty() ? t->date : t->entry_time;
      if (repaired(time)) return std::optional<std::vector<Trade>>();
      auto r = row_list(db,
                        "SELECT row_index FROM trades WHERE entry_time=?1 UNION ALL "
                        "SELECT row_index FROM trades WHERE entry_time IS NULL AND date_time=?1 UNION ALL "
                        "SELECT row_index FROM trades WHERE entry_time=?2 AND date_time=?1",
                        time, std::string());
      if (!r) return fail(std::move(r.error()));
      rows.insert(rows.end(), r->begin(), r->end());
    }
    for (std::int64_t row : rows) {
      if (found.contains(row)) continue;
      // A time shared by a great many rows (trades without a time) is read faster whole.
      if (found.size() > kRelatedLimit) return std::optional<std::vector<Trade>>();
      auto other = read_trade_row(db, row);
      if (!other) return fail(std::move(other.error()));
      if (!*other || (*other)->account != t->account) continue;
      const TradeKeys theirs = keys_of(**other);
      bool shares = (keys.ticket && theirs.ticket == keys.ticket) || (keys.print && theirs.print == keys.print);
      if (!shares) continue;
      auto [it, fresh] = found.emplace(row, std::move(**other));
      if (fresh) queue.push_back(&it->second);
    }
  }
  std::vector<Trade> out;
  out.reserve(found.size());
  for (auto& [row, t] : found) out.push_back(std::move(t));
  return std::optional<std::vector<Trade>>(std::move(out));
}

// Releases the fill ids that no surviving trade names, looking only into the stored leg
// text of each row of the listed trades' accounts, and reading a survivor whole only when
// that text can name one of the ids.
Status release_fill_ids_by_text(Database& db, const std::vector<const Trade*>& listed_trades,
                                const std::unordered_set<std::int64_t>& listed) {
  const ReleasedIds ids = released_ids(listed_trades);
  if (ids.pairs.empty()) return {};
  // One pass over the table: an index walk by account would fetch every row of a large
  // account one lookup at a time.
  auto candidates = db.query_list(
      "SELECT row_index,account_id,fills FROM trades",
      [&](const Statement& r) -> std::int64_t {
        std::int64_t row = r.column_int64(0);
        if (listed.contains(row) || r.column_is_null(2)) return -1;
        auto needles = ids.needles.find(std::string(r.column_text(1)));
        if (needles == ids.needles.end()) return -1;
        return needles->second.may_name(r.column_text(2)) ? row : -1;
      });
  if (!candidates) return fail(std::move(candidates.error()));
  std::set<FillPair> kept;
  for (std::int64_t row : *candidates) {
    if (row < 0) continue;
    auto t = read_trade_row(db, row);
    if (!t) return fail(std::move(t.error()));
    if (!*t) continue;
    for (auto& pair : trades::collect_trade_fill_ids(**t))
      if (ids.wanted.contains(pair)) kept.insert(std::move(pair));
  }
  return delete_released(db, ids, kept);
}

}  // namespace

Result<std::int64_t> delete_trades(Database& db, const std::filesystem::path& screenshots_folder,
                                   const std::vector<std::int64_t>& row_indices, DeleteReading reading) {
  if (row_indices.empty()) return invalid("Select at least one trade");
  const std::unordered_set<std::int64_t> listed(row_indices.begin(), row_indices.end());

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));

  if (reading == DeleteReading::Auto)
    reading = listed.size() < kRelatedLimit ? DeleteReading::Related : DeleteReading::Everything;
  bool done = false;
  if (reading == DeleteReading::Related) {
    std::vector<Trade> seeds;
    for (std::int64_t row : listed) {
      auto t = read_trade_row(db, row);
      if (!t) return fail(std::move(t.error()));
      if (*t) seeds.push_back(std::move(**t));
    }
    auto related = related_trades(db, std::move(seeds));
    if (!related) return fail(std::move(related.error()));
    if (*related) {
      std::vector<const Trade*> scope, listed_trades;
      for (const auto& t : **related) {
        scope.push_back(&t);
        if (listed.contains(t.row_index)) listed_trades.push_back(&t);
      }
      if (auto s = hand_over_overrides(db, scope, listed); !s) return fail(std::move(s.error()));
      if (auto s = release_fill_ids_by_text(db, listed_trades, listed); !s) return fail(std::move(s.error()));
      done = true;
    }
  }
  if (!done) {
    auto trades = read_trade_rows(db);
    if (!trades) return fail(std::move(trades.error()));
    // Groups and fill pairs never cross accounts: only the listed trades' accounts matter.
    std::unordered_set<std::string> accounts;
    std::vector<const Trade*> scope, listed_trades;
    for (const auto& t : *trades)
      if (listed.contains(t.row_index)) {
        accounts.insert(t.account);
        listed_trades.push_back(&t);
      }
    for (const auto& t : *trades)
      if (accounts.contains(t.account)) scope.push_back(&t);
    if (auto s = hand_over_overrides(db, scope, listed); !s) return fail(std::move(s.error()));
    if (auto s = release_fill_ids(db, listed_trades, scope, listed); !s) return fail(std::move(s.error()));
  }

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
