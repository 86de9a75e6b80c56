/*
 * Settles a trade's P&L and turns it into an outcome, using breakeven rules parsed from the
 * settings JSON. The side text is normalized first, pnl_value then takes the net figure or
 * computes one from prices, and the outcome compares that amount in whole cents with a threshold
 * from the account's rule. resolve_pnl, resolved_pnl and pnl::outcome share pnl_value, so their
 * amounts agree. Rules come in through one visitor for both the object and the array form; loading
 * also replaces out-of-range rules, a check the plain reader leaves to its caller.
 */
#include "core/pnl.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/trade.h"
#include "core/money.h"
#include "core/text.h"

namespace quillmark::core {

namespace bj = boost::json;

std::string_view outcome_label(Outcome o) {
  switch (o) {
    case Outcome::Win: return "win";
    case Outcome::Breakeven: return "breakeven";
    case Outcome::Loss: return "loss";
  }
  return "breakeven";
}

// ---- breakeven settings -------------------------------------------------------------

const BreakevenRule& BreakevenSettings::rule_for(std::string_view account) const {
  auto it = accounts.find(account);
  // The reference points into this settings object, so it must not outlive the object or the
  // removal of the account's entry.
  return it != accounts.end() ? it->second : default_rule;
}

namespace {

std::string_view mode_word(BreakevenRule::Mode mode) { return mode == BreakevenRule::Mode::R ? "r" : "dollar"; }

// Reads a rule's members by key or its elements by position (mode, amount, r).
class RuleVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct BreakevenRule"); }
  // Picks the field that the following value() call fills, so the two must come in pairs.
  std::expected<json::Take, std::string> key(std::string_view k) override {
    if (k == "mode") field_ = 0;
    else if (k == "amount") field_ = 1;
    else if (k == "r") field_ = 2;
    else return json::Take::skip();
    return json::Take::whole();
  }
  std::expected<json::Take, std::string> element() override {
    // Elements past the third are skipped here so that end() can refuse the array by its full
    // count.
    if (position_ >= 3) return json::Take::skip();
    field_ = position_++;
    return json::Take::whole();
  }
  Verdict value(const bj::value& v) override {
    if (field_ == 0) {
      if (!v.is_string()) return json::invalid_type(v, "variant identifier");
      std::string_view word = v.get_string();
      if (word == "dollar") rule.mode = BreakevenRule::Mode::Dollar;
      else if (word == "r") rule.mode = BreakevenRule::Mode::R;
      else return "unknown variant `" + std::string(word) + "`, expected `dollar` or `r`";
      return std::nullopt;
    }
    auto n = json::read_f64(v);
    if (!n) return n.error();
    (field_ == 1 ? rule.amount : rule.r) = *n;
    return std::nullopt;
  }
  Verdict end(std::size_t count) override {
    // position_ moves only in element(), so an object may hold more than three keys while an array
    // is held to its length.
    if (position_ > 0 && count > 3) return json::too_many_elements(count);
    return std::nullopt;
  }

  BreakevenRule rule;

 private:
  int field_ = 0;
  int position_ = 0;
};

std::optional<BreakevenRule> stored_rule(const bj::value& v) {
  auto rule = read_breakeven_rule(v);
  if (!rule) return std::nullopt;
  return *rule;
}

// A rule outside its ranges counts as the built-in rule.
BreakevenRule checked(const BreakevenRule& rule) { return breakeven_rule_in_bounds(rule) ? rule : BreakevenRule{}; }

bool read_accounts(const bj::value& v, BreakevenSettings& out) {
  if (!v.is_object()) return false;
  out.accounts.clear();
  for (const auto& a : v.get_object()) {
    auto rule = stored_rule(a.value());
    // One unreadable account rule fails the whole setting, default rule included, while a readable
    // rule that is out of range is replaced alone later.
    if (!rule) return false;
    out.accounts.insert_or_assign(std::string(a.key()), *rule);
  }
  return true;
}

// The stored setting as an object {default, accounts} or an array [default, accounts].
std::optional<BreakevenSettings> read_settings(const bj::value& v) {
  BreakevenSettings out;
  if (v.is_array()) {
    const auto& parts = v.get_array();
    if (parts.size() > 2) return std::nullopt;
    if (parts.size() > 0) {
      auto rule = stored_rule(parts[0]);
      if (!rule) return std::nullopt;
      out.default_rule = *rule;
    }
    if (parts.size() > 1 && !read_accounts(parts[1], out)) return std::nullopt;
    return out;
  }
  if (!v.is_object()) return std::nullopt;
  for (const auto& m : v.get_object()) {
    if (m.key() == "default") {
      auto rule = stored_rule(m.value());
      if (!rule) return std::nullopt;
      out.default_rule = *rule;
    } else if (m.key() == "accounts") {
      if (!read_accounts(m.value(), out)) return std::nullopt;
    }
  }
  return out;
}

bj::object rule_to_json(const BreakevenRule& rule) {
  bj::object out;
  out.emplace("mode", mode_word(rule.mode));
  out.emplace("amount", rule.amount);
  out.emplace("r", rule.r);
  return out;
}

}  // namespace

std::expected<BreakevenRule, std::string> read_breakeven_rule(const bj::value& v, const json::RepeatedKeys* repeated) {
  RuleVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  return visitor.rule;
}

bool breakeven_rule_in_bounds(const BreakevenRule& rule) {
  return std::isfinite(rule.amount) && rule.amount >= 0 && rule.amount <= 1'000'000 && std::isfinite(rule.r) &&
         rule.r >= 0 && rule.r <= 1;
}

bj::value breakeven_settings_to_json(const BreakevenSettings& settings) {
  bj::object accounts;
  for (const auto& [id, rule] : settings.accounts) accounts.emplace(id, rule_to_json(rule));
  bj::object out;
  out.emplace("default", rule_to_json(settings.default_rule));
  out.emplace("accounts", std::move(accounts));
  return out;
}

BreakevenSettings load_breakeven_settings(const bj::object& settings) {
  const auto* stored = settings.if_contains("breakeven");
  if (!stored) return {};
  auto read = read_settings(*stored);
  if (!read) return {};
  // Bounds are checked one rule at a time: an amount of -5 resets that rule, mode and r included,
  // to dollar, 0 and 0.1.
  read->default_rule = checked(read->default_rule);
  for (auto& [account, rule] : read->accounts) rule = checked(rule);
  return *read;
}

// ---- side and P&L --------------------------------------------------------------------

std::string_view normalize_side(std::string_view side) {
  // The app's own forms, which nearly every trade carries.
  if (side == "Long") return "Long";
  if (side == "Short") return "Short";
  std::string upper = text::to_upper(text::trim(side));
  // A lone letter must be B or S in either case; "L" gives "". Empty text falls through to the
  // word search and also ends as "".
  if (text::char_count(upper) == 1) return upper == "B" ? "Long" : upper == "S" ? "Short" : "";
  // Past tenses count too: statements write "Bought" and "Sold".
  auto has = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
  // Buy and long words are tested first, so a text naming both directions, such as "Buy to cover
  // short", gives Long.
  if (has("BUY") || has("BOUGHT")) return "Long";
  if (has("LONG")) return "Long";
  if (has("SELL") || has("SOLD")) return "Short";
  if (has("SHORT")) return "Short";
  return "";
}

namespace {

bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

// The P&L alone, by the steps of resolve_pnl: the broker's net figure when there is one,
// nothing while the broker's figure is under review, else the price difference.
std::optional<double> pnl_value(const Trade& t, std::string_view side) {
  if (finite(t.net_pnl)) return *t.net_pnl;
  // The flag blocks the price calculation too, yet a finite net figure has already been returned
  // above despite it.
  if (has_flag(t.flags, "invalid-broker-net")) return std::nullopt;
  if (finite(t.qty) && finite(t.entry) && finite(t.exit) && finite(t.multiplier) && !side.empty()) {
    // The side carries the direction; a short written with a negative quantity is still
    // the size traded, not a second sign.
    double d = (*t.exit - *t.entry) * std::fabs(*t.qty);
    // Entry 100, exit 98, quantity -5 and multiplier 2 give d = -10, so a Short earns 20 and a
    // Long loses 20.
    double p = side == "Long" ? *t.multiplier * d : (-*t.multiplier) * d;
    if (std::isfinite(p)) return p;
  }
  return std::nullopt;
}

}  // namespace

PnlResolution resolve_pnl(const Trade& trade) {
  PnlResolution out;
  out.flags = trade.flags;
  std::string_view side = normalize_side(trade.side);
  // Flagged even when the broker's net figure makes the side unnecessary for the amount.
  if (side.empty() && !has_flag(out.flags, "unknown-side")) out.flags.emplace_back("unknown-side");
  out.pnl = pnl_value(trade, side);
  if (finite(trade.net_pnl)) {
    out.source = trade.pnl_source.empty() ? "broker-net" : trade.pnl_source;
  } else if (out.pnl) {
    out.source = "calculated";
  } else {
    out.source = "unresolved";
    if (!has_flag(out.flags, "invalid-broker-net") && !has_flag(out.flags, "pnl-review-required"))
      out.flags.emplace_back("pnl-review-required");
  }
  return out;
}

std::optional<double> resolved_pnl(const Trade& trade) { return pnl_value(trade, normalize_side(trade.side)); }

namespace pnl {

std::optional<Outcome> outcome(const Trade& trade, const BreakevenSettings& settings) {
  std::string_view side = normalize_side(trade.side);
  auto p = pnl_value(trade, side);
  // Comes before the override, so a trade without a P&L has no outcome even when it is marked
  // breakeven.
  if (!p) return std::nullopt;
  std::int64_t c = to_cents(*p);
  auto sign = [c] { return c > 0 ? Outcome::Win : c < 0 ? Outcome::Loss : Outcome::Breakeven; };
  if (trade.outcome_override) {
    if (*trade.outcome_override == "breakeven") return Outcome::Breakeven;
    // Skips the band only: a P&L that rounds to 0 cents is still breakeven. Any other override
    // text falls through to the rule.
    if (*trade.outcome_override == "not_breakeven") return sign();
  }
  const BreakevenRule& rule = settings.rule_for(trade.account);
  double threshold = rule.amount;
  // An R rule needs every input of the risk; if one is absent, or the stop is not above zero, the
  // amount stays the threshold.
  if (rule.mode == BreakevenRule::Mode::R && trade.entry && trade.initial_stop && trade.qty && trade.multiplier &&
      !side.empty() && *trade.initial_stop > 0) {
    double direction = side == "Long" ? 1.0 : -1.0;
    // A Long of 100 at 50 with its stop at 48 and multiplier 1 risks 200, so r 0.1 gives a
    // threshold of 20.00.
    double risk = std::fabs(*trade.multiplier) * (std::fabs(*trade.qty) * ((*trade.entry - *trade.initial_stop) * direction));
    // A stop on the profit side of the entry makes the risk negative, which leaves the amount in
    // force; so does a NaN.
    if (risk > 0 && std::isfinite(risk)) threshold = risk * rule.r;
  }
  std::int64_t t = to_cents(threshold);
  // |c| without overflow at the smallest integer.
  std::int64_t magnitude = c == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                          : (c < 0 ? -c : c);
  // The band includes its edge: with amount 5, a P&L of 5.00 is breakeven and 5.01 a win. With
  // amount 0, only figures that round to 0 cents are breakeven.
  if (magnitude <= t) return Outcome::Breakeven;
  return sign();
}

}  // namespace pnl

std::optional<Outcome> trade_outcome(const Trade& trade) {
  // The band marks an outcome already computed, so an empty one is returned as none and not worked
  // out again.
  if (trade.breakeven_band_cents) return trade.outcome;
  static const BreakevenSettings builtin;
  return pnl::outcome(trade, builtin);
}

// emplace does not replace, so an object that already holds "outcome" keeps its old value.
void write_outcome_field(bj::object& out, std::optional<Outcome> outcome) {
  if (outcome) out.emplace("outcome", outcome_label(*outcome));
  else out.emplace("outcome", nullptr);
}

void write_outcome_field(json::Writer& out, std::optional<Outcome> outcome) {
  out.key("outcome");
  if (outcome) out.string(outcome_label(*outcome));
  else out.null();
}

}  // namespace quillmark::core
