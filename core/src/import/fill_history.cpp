/*
 * Turns a file's fills into trades against what earlier imports stored, and later writes back the
 * history the next import will need. build_import_trades first leaves out fills with known ids,
 * then loads the pending rows of the instruments that remain, leaves out repeats of carried fills
 * and builds. If fills without ids take part and a position stays open, it compares that position
 * with the saved trades and may build again. Its ImportFills passes to save_fill_state, which must
 * get the same file list, because `used` holds indexes into it. Each pending row carries the state
 * it replaced as text, written by previous_state_text and read by read_previous_state.
 */
#include "core/import/fill_history.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/import/brokers/contracts.h"
#include "core/import/brokers/registry.h"
#include "core/json.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

// A fill without an id repeats a saved one when its time is this close.
constexpr std::int64_t kRepeatWindowSeconds = 60;
// Without a contract, prices this close (as a share of the price) are one price.
constexpr double kPriceShare = 0.0001;
// Undoing walks back at most this many earlier states of one pending row; older states are
// kept as their fills alone.
constexpr int kKeptStates = 16;

std::string_view account_of(const Fill& f, const std::string& fallback) {
  return f.account.empty() ? std::string_view(fallback) : f.account.view();
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks neither for digits nor for overflow: fill_seconds passes at most four characters that
// digits() has accepted.
int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Seconds of a "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM" text, or none.
std::optional<std::int64_t> fill_seconds(std::string_view t) {
  // The fixed offsets below rely on this length; offset 16 and beyond are read only for the
  // 19-character form.
  if (t.size() != 16 && t.size() != 19) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':') return std::nullopt;
  if (!digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) || !digits(t.substr(8, 2)) || !digits(t.substr(11, 2)) ||
      !digits(t.substr(14, 2)))
    return std::nullopt;
  int sec = 0;
  if (t.size() == 19) {
    if (t[16] != ':' || !digits(t.substr(17, 2))) return std::nullopt;
    sec = number(t.substr(17, 2));
  }
  // A year_month_day can hold a date that does not exist, such as February 30, so ok() must be
  // asked before the conversion to days.
  std::chrono::year_month_day ymd{std::chrono::year{number(t.substr(0, 4))},
                                  std::chrono::month{static_cast<unsigned>(number(t.substr(5, 2)))},
                                  std::chrono::day{static_cast<unsigned>(number(t.substr(8, 2)))}};
  int hour = number(t.substr(11, 2));
  int minute = number(t.substr(14, 2));
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (!ymd.ok() || hour > 23 || minute > 59 || sec > 60) return std::nullopt;
  std::int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + sec;
}

// The window includes its ends: 10:00:00 matches 10:01:00 but not 10:01:01. When either text is
// not in a known form, only identical texts match.
bool same_time(std::string_view a, std::string_view b) {
  auto sa = fill_seconds(a);
  auto sb = fill_seconds(b);
  if (!sa || !sb) return a == b;
  std::int64_t d = *sa - *sb;
  return d <= kRepeatWindowSeconds && d >= -kRepeatWindowSeconds;
}

// Prefers the whole execution's size, because qty may be just a part. A sell of 5 that closes 3
// and opens 2 stays open with qty 2, while the saved leg records 5 as its closeFillQty; with
// fill_qty 5 the two still compare equal.
double size_of(const Fill& f) { return f.fill_qty > 0 ? f.fill_qty : f.qty; }

// Whether an open fill without an id is the saved fill `h` read again.
bool repeats(const Fill& f, const Fill& h) {
  // Accounts compare directly because the fills of an open position have already been given the
  // import's account where they named none.
  if (f.account != h.account || f.buy != h.buy) return false;
  if (position_symbol(f.symbol) != position_symbol(h.symbol)) return false;
  // Written as a negated "less than" so that a NaN size counts as different; the price test below
  // does the same.
  if (!(std::fabs(size_of(f) - size_of(h)) < kQuantityTolerance)) return false;
  auto contract = find_contract(f.symbol);
  // With a tick of 0.25 the tolerance is 0.125, so 100.00 matches 100.10 but not 100.25. Without a
  // contract, a price of 200 allows 0.02.
  double tolerance = contract ? contract->tick_size / 2 : std::fabs(f.price) * kPriceShare;
  if (!(std::fabs(f.price - h.price) <= tolerance + kQuantityTolerance)) return false;
  return same_time(f.time, h.time);
}

// Passes pointers to the fills instead of copies, so both lists must stay unchanged during the
// call. Carried fills go in separately because build_trades puts them first and skips new fills
// that share their keys.
TradeBuild build(const std::vector<Fill>& file, const std::vector<std::size_t>& kept, const std::vector<Fill>& carried,
                 const std::string& account) {
  std::vector<const Fill*> c, k;
  c.reserve(carried.size());
  k.reserve(kept.size());
  for (const auto& f : carried) c.push_back(&f);
  for (std::size_t i : kept) k.push_back(&file[i]);
  return build_trades(c, k, account);
}

// Replaces all three lists rather than adding to them, so a second build does not list trades or
// warnings twice.
void take(TradeBuild built, ImportFills& out) {
  out.trades = std::move(built.trades);
  out.open_positions = std::move(built.open_positions);
  out.warnings = std::move(built.warnings);
}

// Callers leave empty keys out of `keys`, so a fill without a key is not dropped here. `counted`
// may be null when the caller does its own counting.
void drop_kept(const std::vector<Fill>& file, std::vector<std::size_t>& kept,
               const std::unordered_set<std::string_view>& keys, std::size_t* counted) {
  std::erase_if(kept, [&](std::size_t i) {
    bool drop = keys.contains(file[i].key);
    if (drop && counted) ++*counted;
    return drop;
  });
}

// Leaves out file fills without ids that would stay open but repeat a saved trade's fill:
// an overlapping file from a platform that writes no fill ids. True when any was found.
Result<bool> drop_saved_repeats(Database& db, const std::vector<Fill>& file, std::vector<std::size_t>& kept,
                                ImportFills& out) {
  auto saved = read_trade_rows(db);
  if (!saved) return fail(std::move(saved.error()));
  std::vector<Fill> history = fills_of_saved_trades(*saved, out.keys);
  saved->clear();
  // An open position mixes carried fills with the file's. This set tells them apart, since only
  // the file's own fills may be left out.
  std::unordered_set<std::string_view> kept_keys;
  for (std::size_t i : kept)
    if (!file[i].key.empty()) kept_keys.insert(file[i].key);
  std::unordered_set<std::string_view> matched;
  for (const auto& position : out.open_positions) {
    for (const auto& f : position.fills) {
      if (history.empty()) break;
      if (!f.id.empty() || !kept_keys.contains(f.key) || matched.contains(f.key)) continue;
      // A saved fill is used up by its first match. If one buy is saved and the file has two like
      // it under different keys, one is dropped and the other stays.
      auto h = std::find_if(history.begin(), history.end(), [&](const Fill& h) { return repeats(f, h); });
      if (h == history.end()) continue;
      *h = std::move(history.back());
      history.pop_back();
      // Stores the view taken from the file's fill, not the one from the open position's copy.
      matched.insert(*kept_keys.find(f.key));
    }
  }
  if (matched.empty()) return false;
  drop_kept(file, kept, matched, nullptr);
  out.already_imported += matched.size();
  return true;
}

// The fill ids an account has imported before. An account's ids are read into memory once
// when the file holds many of its fills; a few fills against a long history are each
// looked up through the table's key instead, so a day's file imported into years of fills
// neither reads nor holds every id.
class KnownFillIds {
  // Ids are looked up by the fill's own text, without a string made for each.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

 public:
  // Counts the fills with ids per account; open() uses the counts to choose between reading all
  // ids and single lookups.
  KnownFillIds(Database& db, const std::vector<Fill>& file, const std::string& account) : db_(db) {
    for (const auto& f : file)
      if (!f.id.empty()) ++in_file_[std::string(account_of(f, account))];
  }

  // The first question about an account opens it, and the choice made then holds for the rest of
  // the import. A database error is returned, not taken as "not imported".
  Result<bool> contains(std::string_view account, std::string_view id) {
    auto it = accounts_.find(account);
    if (it == accounts_.end()) {
      auto read = open(std::string(account));
      if (!read) return fail(std::move(read.error()));
      it = accounts_.emplace(std::string(account), std::move(*read)).first;
    }
    Ids& ids = it->second;
    if (!ids.looked_up) return ids.all.contains(id);
    if (!lookup_) {
      auto stmt = db_.prepare("SELECT 1 FROM import_fill_ids WHERE account_id=?1 AND fill_id=?2");
      if (!stmt) return fail(std::move(stmt.error()));
      lookup_ = std::move(*stmt);
    }
    Status bound = lookup_->bind_text_in_place(1, account);
    if (bound) bound = lookup_->bind_text_in_place(2, id);
    if (!bound) return fail(std::move(bound.error()));
    auto found = lookup_->step();
    // Resets before the result is checked, so the statement can be bound again for the next id and
    // its read ends on failure too.
    lookup_->reset();
    if (!found) return fail(std::move(found.error()));
    return *found;
  }

 private:
  // A lookup costs a few times what reading one id does: look up while the file's fills
  // are well under the stored ids.
  static constexpr std::size_t kLookupShare = 8;

  struct Ids {
    bool looked_up = false;
    std::unordered_set<std::string, TextHash, std::equal_to<>> all;
  };

  Result<Ids> open(const std::string& account) {
    Ids ids;
    // Counted only as far as the answer needs.
    const auto enough = static_cast<std::int64_t>(in_file_[account] * kLookupShare + 1);
    // With 10 file fills the limit is 81: 81 stored ids or more mean single lookups, 80 or fewer
    // are read into memory. The inner LIMIT stops the count there, however long the history is.
    auto stored = db_.query_row(
        "SELECT COUNT(*) FROM (SELECT 1 FROM import_fill_ids WHERE account_id=?1 LIMIT ?2)",
        [](const Statement& r) { return r.column_int64(0); }, account, enough);
    if (!stored) return fail(std::move(stored.error()));
    if (*stored >= enough) {
      ids.looked_up = true;
      return ids;
    }
    auto all = db_.query_list("SELECT fill_id FROM import_fill_ids WHERE account_id=?1",
                              [](const Statement& r) { return std::string(r.column_text(0)); }, account);
    if (!all) return fail(std::move(all.error()));
    ids.all.reserve(all->size());
    for (auto& id : *all) ids.all.insert(std::move(id));
    return ids;
  }

  Database& db_;
  std::map<std::string, std::size_t, std::less<>> in_file_;
  std::map<std::string, Ids, std::less<>> accounts_;
  std::optional<Statement> lookup_;
};

// Declared ahead because state_value and nested_previous call each other, one level deeper each
// time.
boost::json::value state_value(const PendingState& s, int depth);

// A stored `previous` text as a nested state: our object form, or a fills text alone.
boost::json::value nested_previous(std::string_view text, int depth) {
  // The state being replaced is depth 1, so depths 1 to 15 can keep their batch and earlier state,
  // and the one at depth 16 ends the chain as bare fills. This bounds the text as imports add up.
  if (depth >= kKeptStates) return boost::json::string(read_previous_state(text).fills);
  PendingState s = read_previous_state(text);
  if (!s.batch && !s.previous) return boost::json::string(s.fills);
  return state_value(s, depth);
}

boost::json::value state_value(const PendingState& s, int depth) {
  boost::json::object o;
  o["batch"] = s.batch ? boost::json::value(boost::json::string(*s.batch)) : boost::json::value(nullptr);
  o["fills"] = s.fills;
  o["previous"] = s.previous ? nested_previous(*s.previous, depth + 1) : boost::json::value(nullptr);
  return o;
}

}  // namespace

std::string previous_state_text(const PendingState& old) {
  if (!old.batch && !old.previous) return old.fills;
  return json::to_string(state_value(old, 1));
}

PendingState read_previous_state(std::string_view text) {
  auto parsed = json::parse_text(text);
  const auto* o = parsed ? parsed->if_object() : nullptr;
  const auto* fills = o ? o->if_contains("fills") : nullptr;
  // Text that is not JSON, a plain list such as "[]", and an object without a fills string all end
  // here and are kept whole. Whether the text holds valid fills is not checked at this point.
  if (!fills || !fills->is_string()) return {std::string(text), std::nullopt, std::nullopt};
  PendingState s;
  s.fills = std::string(fills->get_string());
  if (const auto* b = o->if_contains("batch"); b && b->is_string()) s.batch = std::string(b->get_string());
  if (const auto* p = o->if_contains("previous")) {
    // Either form is kept as text, so the next step back can pass it to read_previous_state again.
    if (p->is_string()) s.previous = std::string(p->get_string());
    else if (p->is_object()) s.previous = json::to_string(*p);
  }
  return s;
}

Result<ImportFills> build_import_trades(Database& db, const std::vector<Fill>& file, const std::string& account) {
  ImportFills out;
  out.account = account;

  // Fill ids each account has imported before.
  KnownFillIds known(db, file, account);
  // Indexes into `file` in ascending order; later steps only remove some, so the file's order is
  // kept.
  std::vector<std::size_t> kept;
  kept.reserve(file.size());
  for (std::size_t i = 0; i < file.size(); ++i) {
    const Fill& f = file[i];
    if (!f.id.empty()) {
      auto imported = known.contains(account_of(f, account), f.id);
      if (!imported) return fail(std::move(imported.error()));
      if (*imported) {
        ++out.already_imported;
        continue;
      }
    }
    kept.push_back(i);
  }

  // Keys come from the fills left after the id check. An instrument whose fills were all imported
  // before gets no key, so its pending row is neither read nor rewritten.
  std::set<PositionKey> seen;
  const Fill* last = nullptr;
  for (std::size_t i : kept) {
    const Fill& f = file[i];
    // Skips building a key for runs of one instrument. The comparison ignores case and outer
    // spaces just as position_symbol does, so it cannot merge two different keys.
    if (last && account_of(f, account) == account_of(*last, account) &&
        text::ascii_iequals(text::trim(f.symbol), text::trim(last->symbol)))
      continue;
    last = &f;
    PositionKey key{account_of(f, account), position_symbol(f.symbol)};
    if (seen.insert(key).second) out.keys.push_back(std::move(key));
  }

  for (const auto& key : out.keys) {
    // At most one row comes back, since save_fill_state updates on a conflict of account and
    // symbol.
    auto rows = db.query_list(
        "SELECT fills,batch_id,previous FROM pending_fills WHERE account_id=?1 AND symbol=?2",
        [](const Statement& r) {
          PendingState s;
          s.fills = std::string(r.column_text(0));
          if (!r.column_is_null(1)) s.batch = std::string(r.column_text(1));
          if (!r.column_is_null(2)) s.previous = std::string(r.column_text(2));
          return s;
        },
        key.first, key.second);
    if (!rows) return fail(std::move(rows.error()));
    if (rows->empty()) continue;
    auto fills = fills_from_json_text(rows->front().fills);
    if (!fills) return fail(std::move(fills.error()));
    // A flat row, "[]", does not count as continued but is still put in `previous`, so that the
    // save updates it and keeps its history.
    if (!fills->empty()) ++out.continued;
    std::move(fills->begin(), fills->end(), std::back_inserter(out.carried));
    out.previous.emplace(key, std::move(rows->front()));
  }

  if (!out.carried.empty()) {
    std::unordered_set<std::string_view> carried_keys;
    for (const auto& f : out.carried)
      if (!f.key.empty()) carried_keys.insert(f.key);
    // build_trades would skip these fills as well; dropping them here counts them and keeps them
    // out of `used`.
    drop_kept(file, kept, carried_keys, &out.already_imported);
  }

  take(build(file, kept, out.carried, account), out);

  // Finding repeats reads the saved trades, so it is tried only when a kept fill has no id and
  // something is left open.
  bool without_ids = std::any_of(kept.begin(), kept.end(), [&](std::size_t i) { return file[i].id.empty(); });
  if (without_ids && !out.open_positions.empty()) {
    auto dropped = drop_saved_repeats(db, file, kept, out);
    if (!dropped) return fail(std::move(dropped.error()));
    // The whole list is built again because removing one fill can change how the fills after it
    // pair up.
    if (*dropped) take(build(file, kept, out.carried, account), out);
  }
  out.used = std::move(kept);
  return out;
}

void complete_fill_trades(const boost::json::value& mapping, std::vector<Trade>& trades, const std::vector<Fill>& file) {
  const auto* obj = mapping.if_object();
  const auto* format = obj ? obj->if_contains("format") : nullptr;
  if (format && format->is_string() && find_broker(std::string_view(format->get_string()))) {
    for (auto& t : trades) {
      std::string root = normalize_contract_symbol(t.symbol);
      // symbol_raw is set only when the root differs, and takes the old text before the root
      // replaces it.
      if (root != t.symbol) {
        t.symbol_raw = std::move(t.symbol);
        t.symbol = std::move(root);
      }
    }
  }

  // Stops and targets come from order histories, on the opening fill of a position.
  bool brackets = std::any_of(file.begin(), file.end(), [](const Fill& f) { return f.stop || f.target; });
  if (!brackets) return;
  // When an id occurs more than once in the file, the first fill with it is the one found.
  std::unordered_map<std::string_view, const Fill*> by_id;
  for (const auto& f : file)
    if (!f.id.empty()) by_id.emplace(f.id, &f);
  for (auto& t : trades) {
    // Closings use up the oldest opening first, so the first leg names the fill that began the
    // trade. If that fill was carried and is not in this file, the lookup finds nothing and the
    // trade stays as it is.
    const auto* legs = t.fills.get().if_array();
    if (!legs || legs->empty()) continue;
    const auto* leg = legs->front().if_object();
    const auto* id = leg ? leg->if_contains("openFillId") : nullptr;
    if (!id || !id->is_string() || id->get_string().empty()) continue;
    auto it = by_id.find(std::string_view(id->get_string()));
    if (it == by_id.end()) continue;
    if (!t.initial_stop) t.initial_stop = it->second->stop;
    if (!t.target) t.target = it->second->target;
  }
}

// Opens no transaction of its own: rows written before an error remain unless the caller rolls
// them back.
Status save_fill_state(Database& db, const std::vector<Fill>& file, const ImportFills& fills,
                       const std::string& batch) {
  // One statement for every fill id (a large file holds hundreds of thousands), its texts
  // bound in place: the fills and the batch outlive each row's insert.
  std::optional<Statement> insert_id;
  for (std::size_t i : fills.used) {
    const Fill& f = file[i];
    if (f.id.empty()) continue;
    if (!insert_id) {
      // A row that clashes with the table's key is skipped, so an id listed twice does not fail
      // the import and stays under the batch that first recorded it.
      auto stmt = db.prepare("INSERT OR IGNORE INTO import_fill_ids VALUES (?1,?2,?3)");
      if (!stmt) return fail(std::move(stmt.error()));
      insert_id = std::move(*stmt);
      // Bound once, because a reset keeps the bindings; the loop then changes only the account and
      // the id.
      if (auto b = insert_id->bind_text_in_place(3, batch); !b) return b;
    }
    Status bound = insert_id->bind_text_in_place(1, account_of(f, fills.account));
    if (bound) bound = insert_id->bind_text_in_place(2, f.id);
    if (!bound) return bound;
    auto done = insert_id->step();
    insert_id->reset();
    if (!done) return fail(std::move(done.error()));
  }
  insert_id.reset();
  for (const auto& key : fills.keys) {
    // An open position's symbol is trimmed but keeps the file's case, while the key is
    // upper-cased.
    auto position = std::find_if(fills.open_positions.begin(), fills.open_positions.end(), [&](const OpenPosition& p) {
      return p.account == key.first && text::ascii_upper(p.symbol) == key.second;
    });
    bool open = position != fills.open_positions.end();
    auto old = fills.previous.find(key);
    bool had_row = old != fills.previous.end();
    // Flat now and without a row before: there is nothing to continue and nothing to restore.
    if (!open && !had_row) continue;
    // A closed position keeps a row so that undo has something to work from. If batch A left 2
    // open and batch B closes them, the row becomes "[]" under B, with A's fills and batch as its
    // previous state.
    std::string text = open ? fills_to_json_text(position->fills) : std::string("[]");
    std::optional<std::string> previous;
    if (had_row) previous = previous_state_text(old->second);
    if (auto r = db.execute(
            "INSERT INTO pending_fills VALUES (?1,?2,?3,?4,?5) ON CONFLICT(account_id,symbol) DO UPDATE SET "
            "fills=excluded.fills, batch_id=excluded.batch_id, previous=excluded.previous",
            key.first, key.second, text, batch, previous);
        !r)
      return fail(std::move(r.error()));
  }
  return {};
}

}  // namespace quillmark::core::import
