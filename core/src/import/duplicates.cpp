/*
 * Sorts freshly read trades into new, duplicate and possible duplicate against the saved ones,
 * groups repeats among stored trades, and carries outcome overrides over to a trade that is read
 * again. Exact matches go through two keys, the ticket and trade_fingerprint; near matches go
 * through a time index kept by symbol and side. flag_duplicates runs the exact pass first, and the
 * near pass then looks only at trades it left unmarked. The override functions meet through the
 * same key texts, so the prefixes used when storing and when looking up must stay equal.
 */
#include "core/import/duplicates.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "core/import/brokers/contracts.h"
#include "core/import/fills.h"
#include "core/json.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/wall_clock.h"

namespace quillmark::core::import {

namespace {

// The comparison is strict, so sizes exactly this far apart already count as different.
constexpr double kQtyTolerance = 1e-9;
constexpr std::int64_t kPossibleWindowSeconds = 60;

// An absent number and a NaN or infinite one both become null, so they cannot tell two
// fingerprints apart.
void write_optional_number(json::Writer& out, const std::optional<double>& v) {
  if (v && std::isfinite(*v)) out.number(*v);
  else out.null();
}

std::string upper_symbol(std::string_view symbol) { return text::ascii_upper(text::trim(symbol)); }

// Seconds since the epoch of a trade's time as a wall clock: the entry time, else the date,
// read as "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or a bare date (midnight).
std::optional<std::int64_t> trade_seconds(const Trade& t) {
  std::string_view text = text::trim(t.entry_time.empty() ? t.date : t.entry_time);
  auto seconds = [](const WallClock& w) {
    // Whole days become seconds before the time of day is added: "1970-01-02 00:01:00" gives 86400
    // + 60 = 86460.
    return std::chrono::sys_days(w.date).time_since_epoch() / std::chrono::seconds(1) +
           w.time.since_midnight().count();
  };
  if (auto w = parse_wall_clock(text, ' ', true)) return seconds(*w);
  if (auto w = parse_wall_clock(text, ' ', false)) return seconds(*w);
  if (auto d = parse_date(text)) return seconds(WallClock{*d, {}});
  return std::nullopt;
}

// Both empty, or both set and within the tolerance; a difference that is no number fails.
bool prices_close(const std::optional<double>& fresh, const std::optional<double>& saved, double tolerance) {
  if (!fresh && !saved) return true;
  if (!fresh || !saved) return false;
  // The extra 1e-9 keeps a difference of exactly the tolerance from failing through rounding. With
  // a tolerance of 0.125, 5012.25 and 5012.375 match, while 5012.25 and 5012.50 do not.
  return std::fabs(*fresh - *saved) <= tolerance + 1e-9;
}

// Signs are dropped before comparing, so a size of -2 matches 2; an absent size matches only
// another absent one.
bool same_size(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return std::fabs(std::fabs(*a) - std::fabs(*b)) < kQtyTolerance;
}

// The NUL byte marks where the symbol ends, so a symbol and side cannot run together into the key
// of another pair.
std::string side_key(const Trade& t) {
  std::string key = upper_symbol(t.symbol);
  key.push_back('\0');
  key.append(normalize_side(t.side));
  return key;
}

// One saved trade in the time index of its symbol and side.
struct Timed {
  std::int64_t seconds;
  std::size_t position;  // in the saved list: the earliest passing one wins
};

}  // namespace

// Writing the parts as a JSON array quotes the texts and keeps field borders clear. The time goes
// in as it stands, so "09:30" and "09:30:00" give different fingerprints; such pairs are left to
// the near pass of flag_duplicates. Changing the parts or their order changes every key built from
// it.
std::string trade_fingerprint(const Trade& trade) {
  std::string text;
  text.reserve(64);
  json::Writer out(text);
  out.begin_array();
  out.string(trade.entry_time.empty() ? trade.date : trade.entry_time);
  out.string(upper_symbol(trade.symbol));
  write_optional_number(out, trade.entry);
  write_optional_number(out, trade.exit);
  write_optional_number(out, trade.qty);
  out.end_array();
  return text;
}

// The prefix keeps tickets apart from the "sig:" keys that share a map with them in
// duplicate_override_keys.
std::string ticket_key(const Trade& trade) { return trade.ticket.empty() ? std::string() : "ticket:" + trade.ticket; }

std::vector<DuplicateMark> flag_duplicates(std::span<const Trade> new_trades, std::span<const Trade> saved) {
  std::vector<DuplicateMark> marks(new_trades.size(), DuplicateMark::New);

  std::unordered_set<std::string> tickets;
  std::unordered_set<std::string> fingerprints;
  tickets.reserve(saved.size() + new_trades.size());
  fingerprints.reserve(saved.size() + new_trades.size());
  // Saved trades fill both sets first, so a new trade that repeats one fails to insert below.
  for (const auto& t : saved) {
    if (!t.ticket.empty()) tickets.insert(t.ticket);
    if (t.entry) fingerprints.insert(trade_fingerprint(t));
  }
  for (std::size_t i = 0; i < new_trades.size(); ++i) {
    const Trade& t = new_trades[i];
    // The insert both tests and registers the ticket, so of two new trades with one ticket the
    // first stays new and the second is marked.
    bool dupe = !t.ticket.empty() && !tickets.insert(t.ticket).second;
    // This runs even when the ticket has already matched, so the fingerprint is still registered
    // for later trades. A trade without an entry price is matched by ticket alone.
    if (t.entry && !fingerprints.insert(trade_fingerprint(t)).second) dupe = true;
    if (dupe) marks[i] = DuplicateMark::Duplicate;
  }

  // Saved trades by symbol and side, each list in time order so that only the trades
  // within a minute of a new one are looked at.
  std::unordered_map<std::string, std::vector<Timed>> index;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (auto s = trade_seconds(saved[i])) index[side_key(saved[i])].push_back({*s, i});
  }
  // The binary search below needs each list in ascending time.
  for (auto& [key, list] : index)
    std::stable_sort(list.begin(), list.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });

  for (std::size_t i = 0; i < new_trades.size(); ++i) {
    if (marks[i] == DuplicateMark::Duplicate) continue;
    const Trade& t = new_trades[i];
    auto at = trade_seconds(t);
    if (!at) continue;
    auto it = index.find(side_key(t));
    if (it == index.end()) continue;
    const auto& list = it->second;
    // Finds the first saved trade not earlier than the window; for a trade at second 1000 the scan
    // covers 940 to 1060, both ends included.
    auto from = std::lower_bound(list.begin(), list.end(), *at - kPossibleWindowSeconds,
                                 [](const Timed& e, std::int64_t s) { return e.seconds < s; });
    auto contract = find_contract(t.symbol);
    // A known contract allows half a tick, so a tick of 0.25 gives 0.125. Other symbols allow 0.01
    // percent of the new trade's price, so 200 gives 0.02.
    auto tolerance = [&](const std::optional<double>& price) {
      if (contract) return contract->tick_size / 2;
      return price ? 0.0001 * std::fabs(*price) : 0.0;
    };
    double entry_tolerance = tolerance(t.entry);
    double exit_tolerance = tolerance(t.exit);
    // An index one past the last saved trade stands for no match yet.
    std::size_t best = saved.size();
    for (auto e = from; e != list.end() && e->seconds <= *at + kPossibleWindowSeconds; ++e) {
      if (e->position >= best) continue;
      const Trade& s = saved[e->position];
      // Equal tickets were already marked in the exact pass, so two tickets meeting here differ
      // and name separate trades, however alike their prices are.
      if (!t.ticket.empty() && !s.ticket.empty()) continue;
      if (!same_size(t.qty, s.qty)) continue;
      if (!prices_close(t.entry, s.entry, entry_tolerance)) continue;
      if (!prices_close(t.exit, s.exit, exit_tolerance)) continue;
      best = e->position;
    }
    if (best < saved.size()) marks[i] = DuplicateMark::Possible;
  }
  return marks;
}

DuplicateOverrideKeys duplicate_override_keys(std::span<const Trade> saved) {
  DuplicateOverrideKeys keys;
  for (const auto& t : saved) {
    if (!t.outcome_override) continue;
    // try_emplace keeps the first value for a key, so the earliest saved trade with an override
    // wins.
    if (!t.ticket.empty()) keys.try_emplace(ticket_key(t), *t.outcome_override);
    if (t.entry) keys.try_emplace("sig:" + trade_fingerprint(t), *t.outcome_override);
  }
  return keys;
}

// The ticket is asked first, and the fingerprint is tried only when the ticket is empty or has no
// stored override.
std::optional<std::string> find_duplicate_override(const DuplicateOverrideKeys& keys, const Trade& trade) {
  if (!trade.ticket.empty()) {
    if (auto it = keys.find(ticket_key(trade)); it != keys.end()) return it->second;
  }
  if (trade.entry) {
    if (auto it = keys.find("sig:" + trade_fingerprint(trade)); it != keys.end()) return it->second;
  }
  return std::nullopt;
}

std::vector<std::vector<std::int64_t>> find_duplicate_trades(std::span<const Trade* const> trades) {
  std::vector<const Trade*> ordered(trades.begin(), trades.end());
  // Row order decides which trade opens a group, so the groups and their members come out by
  // ascending row_index whatever order the caller passes.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Trade* a, const Trade* b) { return a->row_index < b->row_index; });
  std::unordered_map<std::string, std::size_t> owner;
  std::vector<std::vector<std::int64_t>> groups;
  for (const Trade* t : ordered) {
    std::string keys[2];
    std::size_t n = 0;
    // The account is part of both keys, so the same ticket in two accounts does not form a group.
    if (!t->ticket.empty()) keys[n++] = "ticket:" + t->account + ":" + t->ticket;
    if (t->entry) keys[n++] = "sig:" + t->account + ":" + trade_fingerprint(*t);
    if (n == 0) continue;  // a group of one, never returned
    std::optional<std::size_t> group;
    for (std::size_t k = 0; k < n && !group; ++k) {
      if (auto it = owner.find(keys[k]); it != owner.end()) group = it->second;
    }
    if (!group) {
      group = groups.size();
      groups.emplace_back();
    }
    groups[*group].push_back(t->row_index);
    // Registering both keys lets a later trade join through either. If A and B share a ticket and
    // C shares only B's fingerprint, C lands in the group of A and B. A key that already has an
    // owner keeps it.
    for (std::size_t k = 0; k < n; ++k) owner.try_emplace(std::move(keys[k]), *group);
  }
  std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
  return groups;
}

std::vector<std::vector<std::int64_t>> find_duplicate_trades(std::span<const Trade> trades) {
  std::vector<const Trade*> refs;
  refs.reserve(trades.size());
  for (const auto& t : trades) refs.push_back(&t);
  return find_duplicate_trades(std::span<const Trade* const>(refs));
}

std::vector<std::pair<std::string, std::string>> collect_trade_fill_ids(const Trade& trade) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& fill : read_trade_legs(trade)) {
    // The account comes from the trade, and legs without an id are left out.
    if (!fill.id.empty()) out.emplace_back(trade.account, std::move(fill.id));
  }
  return out;
}

}  // namespace quillmark::core::import
