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
  return it != accounts.end() ? it->second : default_rule;
}

namespace {

// A rule as stored: members missing from the object keep the built-in values; a member of
// the wrong type or an unknown mode makes the whole setting unreadable.
std::optional<BreakevenRule> read_rule(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  BreakevenRule rule;
  for (const auto& m : v.get_object()) {
    if (m.key() == "mode") {
      if (!m.value().is_string()) return std::nullopt;
      const auto& mode = m.value().get_string();
      if (mode == "dollar") rule.mode = BreakevenRule::Mode::Dollar;
      else if (mode == "r") rule.mode = BreakevenRule::Mode::R;
      else return std::nullopt;
    } else if (m.key() == "amount" || m.key() == "r") {
      auto n = json::read_f64(m.value());
      if (!n) return std::nullopt;
      (m.key() == "amount" ? rule.amount : rule.r) = *n;
    }
  }
  return rule;
}

// A rule outside its ranges counts as the built-in rule.
BreakevenRule checked(const BreakevenRule& rule) {
  bool ok = std::isfinite(rule.amount) && rule.amount >= 0 && rule.amount <= 1'000'000 && std::isfinite(rule.r) &&
            rule.r >= 0 && rule.r <= 1;
  return ok ? rule : BreakevenRule{};
}

std::optional<BreakevenSettings> read_settings(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  BreakevenSettings out;
  for (const auto& m : v.get_object()) {
    if (m.key() == "default") {
      auto rule = read_rule(m.value());
      if (!rule) return std::nullopt;
      out.default_rule = *rule;
    } else if (m.key() == "accounts") {
      if (!m.value().is_object()) return std::nullopt;
      out.accounts.clear();
      for (const auto& a : m.value().get_object()) {
        auto rule = read_rule(a.value());
        if (!rule) return std::nullopt;
        out.accounts.insert_or_assign(std::string(a.key()), *rule);
      }
    }
  }
  return out;
}

}  // namespace

BreakevenSettings load_breakeven_settings(const bj::object& settings) {
  const auto* stored = settings.if_contains("breakeven");
  if (!stored) return {};
  auto read = read_settings(*stored);
  if (!read) return {};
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
  if (text::char_count(upper) == 1) return upper == "B" ? "Long" : upper == "S" ? "Short" : "";
  // Past tenses count too: statements write "Bought" and "Sold".
  auto has = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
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
  if (has_flag(t.flags, "invalid-broker-net")) return std::nullopt;
  if (finite(t.qty) && finite(t.entry) && finite(t.exit) && finite(t.multiplier) && !side.empty()) {
    double d = (*t.exit - *t.entry) * *t.qty;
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
  if (!p) return std::nullopt;
  std::int64_t c = to_cents(*p);
  auto sign = [c] { return c > 0 ? Outcome::Win : c < 0 ? Outcome::Loss : Outcome::Breakeven; };
  if (trade.outcome_override) {
    if (*trade.outcome_override == "breakeven") return Outcome::Breakeven;
    if (*trade.outcome_override == "not_breakeven") return sign();
  }
  const BreakevenRule& rule = settings.rule_for(trade.account);
  double threshold = rule.amount;
  if (rule.mode == BreakevenRule::Mode::R && trade.entry && trade.initial_stop && trade.qty && trade.multiplier &&
      !side.empty() && *trade.initial_stop > 0) {
    double direction = side == "Long" ? 1.0 : -1.0;
    double risk = std::fabs(*trade.multiplier) * (std::fabs(*trade.qty) * ((*trade.entry - *trade.initial_stop) * direction));
    if (risk > 0 && std::isfinite(risk)) threshold = risk * rule.r;
  }
  std::int64_t t = to_cents(threshold);
  // |c| without overflow at the smallest integer.
  std::int64_t magnitude = c == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                          : (c < 0 ? -c : c);
  if (magnitude <= t) return Outcome::Breakeven;
  return sign();
}

}  // namespace pnl

std::optional<Outcome> trade_outcome(const Trade& trade) {
  if (trade.breakeven_band_cents) return trade.outcome;
  static const BreakevenSettings builtin;
  return pnl::outcome(trade, builtin);
}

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
