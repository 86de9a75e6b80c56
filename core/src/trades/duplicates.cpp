#include "core/trades/duplicates.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/contracts.h"
#include "core/json.h"
#include "core/pnl.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_rows.h"
#include "core/wall_clock.h"

namespace quillmark::core::trades {

namespace {

constexpr double kQtyTolerance = 1e-9;
constexpr std::int64_t kPossibleWindowSeconds = 60;

std::string upper_symbol(std::string_view symbol) { return text::ascii_upper(text::trim(symbol)); }

void append_number(std::string& out, const std::optional<double>& v) {
  if (v && std::isfinite(*v)) json::append_double(out, *v);
  else out += "null";
}

// The fingerprint's compact JSON array, written the way json::Writer writes it.
void append_fingerprint(std::string& out, const Trade& t) {
  out += '[';
  json::append_string(out, t.entry_time.empty() ? t.date : t.entry_time);
  out += ',';
  std::string_view symbol = text::trim(t.symbol);
  std::size_t at = out.size();
  json::append_string(out, symbol);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = text::ascii_upper(out[i]);
  out += ',';
  append_number(out, t.entry);
  out += ',';
  append_number(out, t.exit);
  out += ',';
  append_number(out, t.qty);
  out += ']';
}

// A set of trades by a text key (ticket or fingerprint), by open addressing over the keys'
// hashes: the duplicate pass keeps a key for every saved and new trade, and a node and a
// string per entry would cost more than reading the trades. The keys are not kept; on a
// hash match the stored trade's key is made again and compared.
template <class KeyOf>
class TradeKeySet {
 public:
  TradeKeySet(std::size_t expected, KeyOf key_of) : key_of_(key_of) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }
  // Adds the trade under `key` (its key_of); false when a trade with that key was there.
  bool insert(const Trade& trade, std::string_view key) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.trade) {
        slot = {hash, &trade};
        ++count_;
        return true;
      }
      if (slot.hash == hash && key_of_(*slot.trade, scratch_) == key) return false;
    }
  }
  bool contains(std::string_view key) {
    std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.trade) return false;
      if (slot.hash == hash && key_of_(*slot.trade, scratch_) == key) return true;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    const Trade* trade = nullptr;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.trade) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].trade) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  KeyOf key_of_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::string scratch_;
};

std::string_view fingerprint_into(const Trade& t, std::string& buffer) {
  buffer.clear();
  append_fingerprint(buffer, t);
  return buffer;
}

std::string_view ticket_of(const Trade& t, std::string&) { return t.ticket; }

// Seconds since the epoch of a trade's time as a wall clock: the entry time, else the date,
// read as "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or a bare date (midnight).
std::optional<std::int64_t> time_seconds(std::string_view time) {
  std::string_view text = text::trim(time);
  auto seconds = [](const WallClock& w) {
    return std::chrono::sys_days(w.date).time_since_epoch() / std::chrono::seconds(1) +
           w.time.since_midnight().count();
  };
  if (auto w = parse_wall_clock(text, ' ', true)) return seconds(*w);
  if (auto w = parse_wall_clock(text, ' ', false)) return seconds(*w);
  if (auto d = parse_date(text)) return seconds(WallClock{*d, {}});
  return std::nullopt;
}

std::optional<std::int64_t> trade_seconds(const Trade& t) {
  return time_seconds(t.entry_time.empty() ? t.date : t.entry_time);
}

// Both empty, or both set and within the tolerance; a difference that is no number fails.
bool prices_close(const std::optional<double>& fresh, const std::optional<double>& saved, double tolerance) {
  if (!fresh && !saved) return true;
  if (!fresh || !saved) return false;
  return std::fabs(*fresh - *saved) <= tolerance + 1e-9;
}

bool same_size(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return std::fabs(std::fabs(*a) - std::fabs(*b)) < kQtyTolerance;
}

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

std::string trade_fingerprint(const Trade& trade) {
  std::string text;
  append_fingerprint(text, trade);
  return text;
}

std::string ticket_key(const Trade& trade) { return trade.ticket.empty() ? std::string() : "ticket:" + trade.ticket; }

DuplicateReach::DuplicateReach(std::span<const Trade> new_trades) {
  for (const auto& t : new_trades) {
    if (!t.ticket.empty()) tickets_.push_back(t.ticket);
    std::string_view time = t.entry_time.empty() ? t.date : t.entry_time;
    if (auto s = time_seconds(time)) seconds_.push_back(*s);
    else unread_times_.push_back(time);
  }
  std::sort(tickets_.begin(), tickets_.end());
  std::sort(unread_times_.begin(), unread_times_.end());
  std::sort(seconds_.begin(), seconds_.end());
}

bool DuplicateReach::reaches_ticket(std::string_view ticket) const {
  return !ticket.empty() && std::binary_search(tickets_.begin(), tickets_.end(), ticket);
}

bool DuplicateReach::reaches_time(std::string_view entry_time, std::string_view date) const {
  std::string_view time = entry_time.empty() ? date : entry_time;
  // Equal texts that read as a time are equal seconds, within the window of each other.
  auto at = time_seconds(time);
  if (!at) return std::binary_search(unread_times_.begin(), unread_times_.end(), time);
  auto near = std::lower_bound(seconds_.begin(), seconds_.end(), *at - kPossibleWindowSeconds);
  return near != seconds_.end() && *near <= *at + kPossibleWindowSeconds;
}

Result<std::vector<Trade>> saved_trades_in_reach(Database& db, std::span<const Trade> new_trades) {
  auto journal =
      db.query_row("SELECT EXISTS(SELECT 1 FROM trades)", [](const Statement& r) { return r.column_int64(0) != 0; });
  if (!journal) return fail(std::move(journal.error()));
  if (!*journal || new_trades.empty()) return std::vector<Trade>();
  DuplicateReach reach(new_trades);
  return read_trade_rows_if(
      db, [&](std::string_view ticket) { return reach.reaches_ticket(ticket); },
      [&](std::string_view entry_time, std::string_view date) { return reach.reaches_time(entry_time, date); });
}

std::vector<DuplicateMark> flag_duplicates(std::span<const Trade> new_trades, std::span<const Trade> saved) {
  std::vector<DuplicateMark> marks(new_trades.size(), DuplicateMark::New);

  // Two orders filled in the same second at the same prices are two trades when the
  // platform gave them two tickets: a fingerprint joins a ticketed trade only to one
  // without a ticket (an equal ticket is caught by the ticket itself).
  TradeKeySet tickets(16, ticket_of);
  TradeKeySet fingerprints(saved.size() + new_trades.size(), fingerprint_into);
  TradeKeySet unticketed(16, fingerprint_into);
  std::string print;
  auto remember = [&](const Trade& t) {
    if (!t.entry) return false;
    std::string_view fp = fingerprint_into(t, print);
    if (!t.ticket.empty()) {
      fingerprints.insert(t, fp);
      return unticketed.contains(fp);
    }
    unticketed.insert(t, fp);
    return !fingerprints.insert(t, fp);
  };
  for (const auto& t : saved) {
    if (!t.ticket.empty()) tickets.insert(t, t.ticket);
    remember(t);
  }
  for (std::size_t i = 0; i < new_trades.size(); ++i) {
    const Trade& t = new_trades[i];
    bool dupe = !t.ticket.empty() && !tickets.insert(t, t.ticket);
    if (remember(t)) dupe = true;
    if (dupe) marks[i] = DuplicateMark::Duplicate;
  }

  // Saved trades by symbol and side, each list in time order so that only the trades
  // within a minute of a new one are looked at.
  std::unordered_map<std::string, std::vector<Timed>> index;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (auto s = trade_seconds(saved[i])) index[side_key(saved[i])].push_back({*s, i});
  }
  for (auto& [key, list] : index)
    std::stable_sort(list.begin(), list.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });

  std::string contract_symbol;
  std::optional<Contract> contract = find_contract(contract_symbol);
  for (std::size_t i = 0; i < new_trades.size(); ++i) {
    if (marks[i] == DuplicateMark::Duplicate) continue;
    const Trade& t = new_trades[i];
    auto at = trade_seconds(t);
    if (!at) continue;
    auto it = index.find(side_key(t));
    if (it == index.end()) continue;
    const auto& list = it->second;
    auto from = std::lower_bound(list.begin(), list.end(), *at - kPossibleWindowSeconds,
                                 [](const Timed& e, std::int64_t s) { return e.seconds < s; });
    // An import holds a handful of symbols: look the contract up once per run of one.
    if (t.symbol != contract_symbol) contract_symbol = t.symbol, contract = find_contract(t.symbol);
    auto tolerance = [&](const std::optional<double>& price) {
      if (contract) return contract->tick_size / 2;
      return price ? 0.0001 * std::fabs(*price) : 0.0;
    };
    double entry_tolerance = tolerance(t.entry);
    double exit_tolerance = tolerance(t.exit);
    std::size_t best = saved.size();
    for (auto e = from; e != list.end() && e->seconds <= *at + kPossibleWindowSeconds; ++e) {
      if (e->position >= best) continue;
      const Trade& s = saved[e->position];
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
    if (!t.ticket.empty()) keys.try_emplace(ticket_key(t), *t.outcome_override);
    if (t.entry) {
      std::string print = trade_fingerprint(t);
      keys.try_emplace("sig:" + print, *t.outcome_override);
      if (t.ticket.empty()) keys.try_emplace("unticketed:" + print, *t.outcome_override);
    }
  }
  return keys;
}

std::optional<std::string> find_duplicate_override(const DuplicateOverrideKeys& keys, const Trade& trade) {
  if (!trade.ticket.empty()) {
    if (auto it = keys.find(ticket_key(trade)); it != keys.end()) return it->second;
  }
  if (trade.entry) {
    // A ticketed trade is the twin by fingerprint only of a saved trade without a ticket.
    std::string key = (trade.ticket.empty() ? "sig:" : "unticketed:") + trade_fingerprint(trade);
    if (auto it = keys.find(key); it != keys.end()) return it->second;
  }
  return std::nullopt;
}

namespace {

// The keys of one grouping pass, copied into large blocks so that holding 200,000 of them
// costs a few allocations rather than one each; the views stay valid for the pass.
class KeyArena {
 public:
  std::string_view keep(std::string_view key) {
    if (key.size() > left_) {
      const std::size_t size = std::max(kBlock, key.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    std::copy(key.begin(), key.end(), next_);
    std::string_view kept(next_, key.size());
    next_ += key.size();
    left_ -= key.size();
    return kept;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace

std::vector<std::vector<std::int64_t>> find_duplicate_trades(std::span<const Trade* const> trades) {
  std::vector<const Trade*> ordered(trades.begin(), trades.end());
  auto by_row = [](const Trade* a, const Trade* b) { return a->row_index < b->row_index; };
  if (!std::is_sorted(ordered.begin(), ordered.end(), by_row)) std::stable_sort(ordered.begin(), ordered.end(), by_row);

  // Each trade's group by number, groups numbered as they open; the lists are built once
  // the sizes are known, so the many trades that stand alone cost no list of their own.
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> group_of(ordered.size(), kNone);
  std::vector<std::uint32_t> sizes;
  // The first ticketed member of each group: a group holds at most one ticket, since two
  // trades with different tickets are two trades however alike they look.
  std::vector<std::uint32_t> ticket_holder;
  // A key leads to every group that holds it, as a chain of links: a fingerprint can be
  // shared by groups of different tickets.
  struct Link {
    std::uint32_t group;
    std::uint32_t next;
  };
  std::vector<Link> links;
  std::unordered_map<std::string_view, std::uint32_t> owner;
  owner.reserve(ordered.size() * 2);
  KeyArena arena;
  std::string keys[2];
  // The account is written with its length first, so no account and ticket (or
  // fingerprint) can spell the key of another pair.
  auto start_key = [](std::string& k, std::string_view kind, const std::string& account) {
    k.assign(kind).append(std::to_string(account.size())).append(":").append(account);
  };
  auto accepts = [&](std::uint32_t group, const Trade& t) {
    if (t.ticket.empty() || ticket_holder[group] == kNone) return true;
    return ordered[ticket_holder[group]]->ticket == t.ticket;
  };
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const Trade* t = ordered[i];
    std::size_t n = 0;
    if (!t->ticket.empty()) {
      std::string& k = keys[n++];
      start_key(k, "ticket:", t->account);
      k.append(t->ticket);
    }
    if (t->entry) {
      std::string& k = keys[n++];
      start_key(k, "sig:", t->account);
      append_fingerprint(k, *t);
    }
    if (n == 0) continue;  // a group of one, never returned
    std::uint32_t group = kNone;
    for (std::size_t k = 0; k < n && group == kNone; ++k) {
      auto it = owner.find(keys[k]);
      if (it == owner.end()) continue;
      for (std::uint32_t l = it->second; l != kNone && group == kNone; l = links[l].next) {
        if (accepts(links[l].group, *t)) group = links[l].group;
      }
    }
    if (group == kNone) {
      group = static_cast<std::uint32_t>(sizes.size());
      sizes.push_back(0);
      ticket_holder.push_back(kNone);
    }
    group_of[i] = group;
    ++sizes[group];
    if (!t->ticket.empty() && ticket_holder[group] == kNone) ticket_holder[group] = static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k < n; ++k) {
      const auto link = static_cast<std::uint32_t>(links.size());
      auto it = owner.find(keys[k]);
      if (it == owner.end()) {
        links.push_back({group, kNone});
        owner.emplace(arena.keep(keys[k]), link);
        continue;
      }
      std::uint32_t l = it->second;
      while (links[l].group != group && links[l].next != kNone) l = links[l].next;
      if (links[l].group == group) continue;
      links.push_back({group, kNone});
      links[l].next = link;
    }
  }

  std::vector<std::uint32_t> slot(sizes.size(), kNone);
  std::vector<std::vector<std::int64_t>> groups;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    if (sizes[g] < 2) continue;
    slot[g] = static_cast<std::uint32_t>(groups.size());
    groups.emplace_back().reserve(sizes[g]);
  }
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (group_of[i] != kNone && slot[group_of[i]] != kNone) groups[slot[group_of[i]]].push_back(ordered[i]->row_index);
  }
  return groups;
}

std::vector<std::vector<std::int64_t>> find_duplicate_trades(std::span<const Trade> trades) {
  std::vector<const Trade*> refs;
  refs.reserve(trades.size());
  for (const auto& t : trades) refs.push_back(&t);
  return find_duplicate_trades(std::span<const Trade* const>(refs));
}

std::vector<std::pair<std::string, std::string>> collect_trade_fill_ids(const Trade& trade) {
  // A leg names a fill on each side that has its price, size and time: the opening fill
  // at the entry, the closing one at the exit. Legs that name the same fill (same id,
  // side, time and price) name it once; one id at another time or price is another fill.
  struct SideKeys {
    std::string_view id, time, price;
  };
  constexpr SideKeys kSides[] = {{"openFillId", "opened", "entry"}, {"closeFillId", "closed", "exit"}};
  struct Seen {
    std::string_view id, time;
    double price;
    std::size_t side;
  };
  std::vector<std::pair<std::string, std::string>> out;
  const auto* legs = trade.fills.get().if_array();
  if (!legs) return out;
  std::vector<Seen> seen;
  for (const auto& element : *legs) {
    const auto* leg = element.if_object();
    if (!leg) continue;
    const auto* qty = leg->if_contains("qty");
    if (!qty || !qty->is_number()) continue;
    for (std::size_t side = 0; side < std::size(kSides); ++side) {
      const auto* id = leg->if_contains(kSides[side].id);
      const auto* time = leg->if_contains(kSides[side].time);
      const auto* price = leg->if_contains(kSides[side].price);
      if (!time || !time->is_string() || !price || !price->is_number()) continue;
      const std::string_view id_text = id && id->is_string() ? std::string_view(id->get_string()) : std::string_view();
      const Seen fill{id_text, std::string_view(time->get_string()), price->to_number<double>(), side};
      const bool again = std::any_of(seen.begin(), seen.end(), [&](const Seen& e) {
        return e.id == fill.id && e.time == fill.time && e.price == fill.price && e.side == fill.side;
      });
      if (again) continue;
      seen.push_back(fill);
      if (!id_text.empty()) out.emplace_back(trade.account, std::string(id_text));
    }
  }
  return out;
}

}  // namespace quillmark::core::trades
