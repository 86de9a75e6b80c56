#include "core/import/fills.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <tuple>
#include <unordered_set>

#include "core/json.h"
#include "core/large_text.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

// The side words of the warning about a close without its opening.
constexpr std::string_view kBuyWord = "buy";
constexpr std::string_view kSellWord = "sell";

// A quantity of one fill taken into a position: the fill itself is referred to, never
// copied, so a file of half a million executions costs one small record per part.
struct Part {
  const Fill* fill = nullptr;
  double qty = 0;
  std::optional<double> commission;
  std::optional<double> fees;
  std::optional<double> swap;
  std::optional<double> profit;
  bool opening = false;
};

std::optional<double> scaled(const std::optional<double>& amount, double qty, double of) {
  if (!amount) return std::nullopt;
  return *amount * qty / of;
}

Part whole_part(const Fill& f) { return {&f, f.qty, f.commission, f.fees, f.swap, f.profit, false}; }

// The part cut to `qty`, as split_fill cuts a fill.
Part cut(const Part& p, double qty) {
  if (std::fabs(qty - p.qty) < kQuantityTolerance) return p;
  return {p.fill,
          qty,
          scaled(p.commission, qty, p.qty),
          scaled(p.fees, qty, p.qty),
          scaled(p.swap, qty, p.qty),
          scaled(p.profit, qty, p.qty),
          p.opening};
}

struct Leg {
  const Fill* open = nullptr;
  double open_fill_qty = 0;  // the whole opening execution's size, else the queued part's
  const Fill* close = nullptr;
  double qty = 0;
};

// An id of an optional "+" and decimal digits that fits 64 bits.
std::optional<std::uint64_t> numeric_id(std::string_view id) {
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool id_less(std::string_view a, std::string_view b) {
  auto na = numeric_id(a);
  auto nb = numeric_id(b);
  if (na && nb) return *na < *nb;
  return a < b;
}

// Time order; at one time closes before openings; then the platform's id.
bool fill_before(const Fill* a, const Fill* b) {
  if (int c = a->time.compare(b->time); c != 0) return c < 0;
  bool a_out = a->direction == "out";
  bool b_out = b->direction == "out";
  if (a_out != b_out) return a_out;
  return id_less(a->id, b->id);
}

// The keys of a leg, written once per leg of every built trade.
constexpr json::Key kLegOpenFillId{"openFillId"};
constexpr json::Key kLegCloseFillId{"closeFillId"};
constexpr json::Key kLegQty{"qty"};
constexpr json::Key kLegEntry{"entry"};
constexpr json::Key kLegExit{"exit"};
constexpr json::Key kLegOpened{"opened"};
constexpr json::Key kLegClosed{"closed"};
constexpr json::Key kLegOpenFillQty{"openFillQty"};
constexpr json::Key kLegCloseFillQty{"closeFillQty"};

// The account a fill's position belongs to: its own, else the import's.
std::string_view account_or(const Fill& f, std::string_view default_account) {
  return f.account.empty() ? default_account : f.account.view();
}

// Walks the fills of one account and instrument, in order, into trades. The walk goes a
// trade at a time so that the trades of several instruments can be taken in entry-time
// order as they are built.
class Builder {
 public:
  Builder(std::string_view default_account, const std::vector<const Fill*>& fills, std::vector<std::string>& warnings)
      : default_account_(default_account), fills_(&fills), warnings_(&warnings) {}

  std::string_view account_of(const Fill& f) const { return account_or(f, default_account_); }

  // Walks on until a trade has begun; false when the fills ran out first. The fill that
  // begins it is `start()`.
  bool begin_next() {
    while (all_.empty() && next_ < fills_->size()) step((*fills_)[next_++], nullptr);
    return !all_.empty();
  }
  // The opening fill of the trade begun: its time is the trade's entry time.
  const Fill& start() const { return *all_.front().fill; }

  // Walks on until the trade begun is finished and appended to `trades`: true. When the
  // fills run out first it stays open, nothing is appended and the walk is over: false.
  bool finish_next(std::vector<Trade>& trades) {
    std::size_t before = trades.size();
    while (trades.size() == before && next_ < fills_->size()) step((*fills_)[next_++], &trades);
    return trades.size() != before;
  }

  // The position left open when the fills ran out, if any.
  void hand_over_open(std::vector<OpenPosition>& open_positions) const {
    if (!all_.empty()) open_positions.push_back(open_position());
  }

  // How many trades the fills make, found by the same walk without building them: a trade
  // record is large, so the list is sized once rather than grown and moved.
  static std::size_t count(std::string_view default_account, const std::vector<const Fill*>& fills) {
    std::vector<std::string> none;
    Builder b(default_account, fills, none);
    std::size_t trades = 0;
    b.counting_ = &trades;
    for (const Fill* f : fills) b.step(f, nullptr);
    return trades;
  }

 private:
  void reset() {
    position_ = 0;
    peak_ = 0;
    queue_.clear();
    all_.clear();
    legs_.clear();
  }

  // One fill into the position. A trade finished by it is appended to `trades`, which is
  // given unless only counting or starting from flat (where no trade can finish).
  void step(const Fill* fp, std::vector<Trade>* trades) {
    const Fill& f = *fp;
    double sign = f.buy ? 1.0 : -1.0;
    if (f.direction == "out" && (std::fabs(position_) < kQuantityTolerance || position_ * sign > 0)) {
      if (counting_) return;
      warnings_->push_back(f.label + ": " + std::string(f.buy ? kBuyWord : kSellWord) + " " +
                           std::string(text::trim(f.symbol)) + " closes a position opened before this file; skipped");
      return;
    }
    double rest = f.qty;
    if (position_ * sign < 0) {
      double closing = std::fmin(f.qty, std::fabs(position_));
      Part part = cut(whole_part(f), closing);
      double to_match = closing;
      while (to_match > kQuantityTolerance && !queue_.empty()) {
        Part& oldest = queue_.front();
        double leg_qty = std::fmin(to_match, oldest.qty);
        legs_.push_back({oldest.fill, oldest.fill->fill_qty > 0 ? oldest.fill->fill_qty : oldest.qty, &f, leg_qty});
        if (oldest.qty - leg_qty < kQuantityTolerance) queue_.pop_front();
        else oldest = cut(oldest, oldest.qty - leg_qty);
        to_match -= leg_qty;
      }
      all_.push_back(part);
      position_ += sign * closing;
      rest = f.qty - closing;
      if (std::fabs(position_) < kQuantityTolerance) {
        if (counting_) ++*counting_;
        else if (trades) fill_trade(trades->emplace_back());
        reset();
      }
      if (!(rest > kQuantityTolerance)) return;
    }
    if (!(rest > kQuantityTolerance)) return;
    Part part = cut(whole_part(f), rest);
    part.opening = true;
    if (f.qty > rest && f.profit) part.profit = 0.0;  // the broker's result belongs to the close
    queue_.push_back(part);
    all_.push_back(part);
    position_ += sign * rest;
    peak_ = std::max(peak_, std::fabs(position_));
  }

  // Writes the finished trade into `t`, a default record.
  void fill_trade(Trade& t) {
    const Part* first_open = nullptr;
    const Part* last_close = nullptr;
    double open_qty = 0, open_value = 0, close_qty = 0, close_value = 0;
    double commission = 0, fees = 0, swap = 0, profit = 0;
    bool every_commission = true, any_fees = false, any_swap = false, every_close_profit = true;
    // Amounts add up openings first, then closings, in processing order.
    for (bool opening : {true, false}) {
      for (const Part& p : all_) {
        if (p.opening != opening) continue;
        if (opening) {
          if (!first_open) first_open = &p;
          open_qty += p.qty;
          open_value += p.qty * p.fill->price;
        } else {
          last_close = &p;
          close_qty += p.qty;
          close_value += p.qty * p.fill->price;
          if (!p.profit) every_close_profit = false;
        }
        if (p.commission) commission += std::fabs(*p.commission);
        else every_commission = false;
        if (p.fees) any_fees = true, fees += std::fabs(*p.fees);
        if (p.swap) any_swap = true, swap += *p.swap;
        if (p.profit) profit += *p.profit;
      }
    }
    const Fill& opened = *first_open->fill;
    t.qty = round10(peak_);
    t.entry = round10(open_value / open_qty);
    t.exit = round10(close_value / close_qty);
    if (any_fees) t.fees = round10(fees);
    if (every_commission) t.commission = round10(commission);
    if (any_swap) t.swap = round10(swap);
    if (every_close_profit) t.gross_pnl = round10(profit);
    t.side = opened.buy ? "Long" : "Short";
    t.symbol = std::string(text::trim(opened.symbol));
    t.date = opened.time;
    t.entry_time = opened.time;
    t.exit_time = last_close ? last_close->fill->time : std::string();
    t.account = account_of(opened);
    write_legs();
    t.fills = json::SharedValue::from_text(legs_text_);
  }

  // Writes the legs of the finished trade into legs_text_, whose room serves every trade.
  void write_legs() {
    legs_text_.clear();
    json::Writer out(legs_text_);
    out.begin_array();
    for (const Leg& leg : legs_) {
      out.begin_object();
      out.key(kLegOpenFillId).string(leg.open->id);
      out.key(kLegCloseFillId).string(leg.close->id);
      out.key(kLegQty).number(round10(leg.qty));
      out.key(kLegEntry).number(leg.open->price);
      out.key(kLegExit).number(leg.close->price);
      out.key(kLegOpened).string(leg.open->time);
      out.key(kLegClosed).string(leg.close->time);
      out.key(kLegOpenFillQty).number(leg.open_fill_qty);
      out.key(kLegCloseFillQty).number(leg.close->fill_qty > 0 ? leg.close->fill_qty : leg.close->qty);
      out.end_object();
    }
    out.end_array();
  }

  OpenPosition open_position() const {
    OpenPosition p;
    const Fill& first = *all_.front().fill;
    p.account = account_of(first);
    p.symbol = std::string(text::trim(first.symbol));
    p.fills.reserve(all_.size());
    for (const Part& part : all_) {
      Fill f = *part.fill;
      if (f.account.empty()) f.account = default_account_;
      f.qty = part.qty;
      f.commission = part.commission;
      f.fees = part.fees;
      f.swap = part.swap;
      f.profit = part.profit;
      p.fills.push_back(std::move(f));
    }
    p.qty = round10(std::fabs(position_));
    p.long_side = position_ > 0;
    return p;
  }

  std::string_view default_account_;
  const std::vector<const Fill*>* fills_;
  std::size_t next_ = 0;  // the next fill to walk
  std::vector<std::string>* warnings_;
  double position_ = 0;
  double peak_ = 0;
  std::deque<Part> queue_;
  std::vector<Part> all_;
  std::vector<Leg> legs_;
  std::string legs_text_;
  std::size_t* counting_ = nullptr;  // set while only counting trades
};

// Puts the trades in entry-time order, keeping the order of equal times, without a second
// buffer of trades.
void order_by_entry_time(std::vector<Trade>& trades) {
  auto by_time = [&](std::size_t a, std::size_t b) { return trades[a].entry_time < trades[b].entry_time; };
  std::vector<std::size_t> order(trades.size());
  std::iota(order.begin(), order.end(), 0);
  if (std::is_sorted(order.begin(), order.end(), by_time)) return;
  std::stable_sort(order.begin(), order.end(), by_time);
  // order[i] is the trade that belongs at i: follow each cycle once.
  std::vector<bool> placed(trades.size());
  for (std::size_t start = 0; start < trades.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    Trade held = std::move(trades[start]);
    std::size_t at = start;
    while (order[at] != start) {
      trades[at] = std::move(trades[order[at]]);
      placed[at] = true;
      at = order[at];
    }
    trades[at] = std::move(held);
    placed[at] = true;
  }
}

const boost::json::value* member(const boost::json::object& o, std::string_view key) { return o.if_contains(key); }

std::optional<double> number_at(const boost::json::object& o, std::string_view key) {
  const auto* v = member(o, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->to_number<double>();
}

}  // namespace

double round10(double value) {
  constexpr double kScale = 1e10;
  return std::round(value * kScale) / kScale;
}

std::string position_symbol(std::string_view symbol) { return text::ascii_upper(text::trim(symbol)); }

Fill split_fill(const Fill& fill, double qty) {
  if (std::fabs(qty - fill.qty) < kQuantityTolerance) return fill;
  Fill out = fill;
  out.qty = qty;
  out.commission = scaled(fill.commission, qty, fill.qty);
  out.fees = scaled(fill.fees, qty, fill.qty);
  out.swap = scaled(fill.swap, qty, fill.qty);
  out.profit = scaled(fill.profit, qty, fill.qty);
  return out;
}

TradeBuild build_trades(const std::vector<const Fill*>& carried, const std::vector<const Fill*>& fresh,
                        std::string_view default_account) {
  std::unordered_set<std::string_view> known;
  for (const Fill* f : carried)
    if (!f->key.empty()) known.insert(f->key);

  // Groups in byte order of account, then the file's own account, then position symbol;
  // carried fills first.
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<const Fill*>> groups;
  std::vector<const Fill*>* last = nullptr;
  const Fill* last_fill = nullptr;
  auto add = [&](const Fill* f) {
    // Consecutive fills mostly share a group: skip the lookup when account and symbol repeat.
    if (last && account_or(*f, default_account) == account_or(*last_fill, default_account) &&
        f->file_account == last_fill->file_account &&
        text::ascii_iequals(text::trim(f->symbol), text::trim(last_fill->symbol))) {
      last->push_back(f);
    } else {
      last = &groups[{std::string(account_or(*f, default_account)), f->file_account.str(), position_symbol(f->symbol)}];
      last->push_back(f);
    }
    last_fill = f;
  };
  for (const Fill* f : carried) add(f);
  for (const Fill* f : fresh)
    if (f->key.empty() || !known.contains(f->key)) add(f);

  TradeBuild out;
  std::size_t trades = 0;
  for (auto& [key, fills] : groups) {
    // A file's fills mostly come in time order already: checking is one pass, sorting many.
    if (!std::is_sorted(fills.begin(), fills.end(), fill_before))
      std::stable_sort(fills.begin(), fills.end(), fill_before);
    trades += Builder::count(default_account, fills);
  }
  // A trade record is large: half a million of them are taken in one block.
  reserve_large(out.trades, trades);

  // Each group's trades begin in time order, so taking next, of all groups, the trade that
  // begins first (the earlier group on a tie) lists the trades by entry time as they are
  // built, in the order a stable sort of the groups' trades by entry time gives.
  std::vector<std::vector<std::string>> warnings(groups.size());
  std::vector<Builder> builders;
  builders.reserve(groups.size());
  for (auto& [key, fills] : groups) builders.emplace_back(default_account, fills, warnings[builders.size()]);
  using Next = std::pair<std::string_view, std::size_t>;  // entry time, group
  std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
  for (std::size_t g = 0; g < builders.size(); ++g)
    if (builders[g].begin_next()) next.emplace(builders[g].start().time.view(), g);
  bool in_order = true;
  std::string_view last_entry;
  while (!next.empty()) {
    auto [entry, g] = next.top();
    next.pop();
    if (entry < last_entry) in_order = false;
    last_entry = entry;
    if (builders[g].finish_next(out.trades) && builders[g].begin_next())
      next.emplace(builders[g].start().time.view(), g);
  }
  for (std::size_t g = 0; g < builders.size(); ++g) {
    std::move(warnings[g].begin(), warnings[g].end(), std::back_inserter(out.warnings));
    builders[g].hand_over_open(out.open_positions);
  }
  // Never met while fills are ordered by time; kept so the list is ordered whatever came.
  if (!in_order) order_by_entry_time(out.trades);
  return out;
}

TradeBuild build_trades(const std::vector<Fill>& carried, const std::vector<Fill>& fresh) {
  std::vector<const Fill*> c, f;
  c.reserve(carried.size());
  f.reserve(fresh.size());
  for (const auto& x : carried) c.push_back(&x);
  for (const auto& x : fresh) f.push_back(&x);
  return build_trades(c, f, "");
}

std::vector<Fill> read_trade_legs(const Trade& trade) {
  std::vector<Fill> out;
  const auto* legs = trade.fills.get().if_array();
  if (!legs) return out;
  bool long_side = trade.side == "Long";
  struct SideKeys {
    std::string_view id, time, price, size;
    bool buy;
  };
  const SideKeys sides[] = {{"openFillId", "opened", "entry", "openFillQty", long_side},
                            {"closeFillId", "closed", "exit", "closeFillQty", !long_side}};
  for (const auto& element : *legs) {
    const auto* leg = element.if_object();
    if (!leg) continue;
    for (const auto& side : sides) {
      auto price = number_at(*leg, side.price);
      auto qty = number_at(*leg, "qty");
      const auto* time = member(*leg, side.time);
      if (!price || !qty || !time || !time->is_string()) continue;
      Fill f;
      if (const auto* id = member(*leg, side.id); id && id->is_string()) f.id = std::string(id->get_string());
      f.time = std::string(time->get_string());
      f.price = *price;
      f.qty = *qty;
      f.fill_qty = number_at(*leg, side.size).value_or(0);
      f.buy = side.buy;
      f.symbol = trade.symbol;
      f.account = trade.account;
      auto same = std::find_if(out.begin(), out.end(), [&](const Fill& e) {
        return e.id == f.id && e.time == f.time && e.price == f.price && e.buy == f.buy;
      });
      if (same != out.end()) same->qty += f.qty;
      else out.push_back(std::move(f));
    }
  }
  return out;
}

std::vector<Fill> fills_of_saved_trades(const std::vector<Trade>& trades,
                                        const std::vector<std::pair<std::string, std::string>>& keys) {
  std::vector<Fill> out;
  for (const auto& t : trades) {
    bool wanted = false;
    for (const auto& [account, symbol] : keys) {
      if (account == t.account && symbol == position_symbol(t.symbol)) {
        wanted = true;
        break;
      }
    }
    if (!wanted) continue;
    auto legs = read_trade_legs(t);
    std::move(legs.begin(), legs.end(), std::back_inserter(out));
  }
  return out;
}

}  // namespace quillmark::core::import
