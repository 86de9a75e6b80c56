// Win, loss or breakeven, a trade's profit or loss and its direction are decided here and
// nowhere else: every figure of the journal (dashboard, trades page, journal, strategies,
// goals, recaps, showcase, insights, exports) takes them from this module. It also owns
// the workspace's breakeven rules as read from the settings.
//
// All functions are pure: they read a Trade and never change it.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"

namespace quillmark::core {

struct Trade;

namespace json {
class Writer;
class RepeatedKeys;
}

// How close to zero a P&L must be to count as breakeven: a fixed money amount, or in mode
// R a share `r` of the trade's risk (falling back to `amount` when the risk is unknown).
struct BreakevenRule {
  enum class Mode { Dollar, R };
  Mode mode = Mode::Dollar;
  double amount = 0;  // money, 0 to 1,000,000
  double r = 0.1;     // share of the risk, 0 to 1
  bool operator==(const BreakevenRule&) const = default;
};

// The workspace's breakeven rules: a default and per-account rules keyed by exact account
// identifier. Default-constructed, it is the built-in setting (dollar, amount 0, r 0.1).
struct BreakevenSettings {
  BreakevenRule default_rule;
  std::map<std::string, BreakevenRule, std::less<>> accounts;

  // The account's own rule, else the default (exact, case-sensitive match).
  const BreakevenRule& rule_for(std::string_view account) const;
  bool operator==(const BreakevenSettings&) const = default;
};

// Reads the setting "breakeven" ({"default": rule, "accounts": {id: rule}}, or the array
// [default, accounts]) from the workspace settings object. Never fails: an absent or
// unreadable setting gives the built-in settings, and any rule whose amount or r is out of
// range is replaced by the built-in rule.
BreakevenSettings load_breakeven_settings(const boost::json::object& settings);

// Reads one rule as given: an object with the optional keys "mode" ("dollar" or "r"),
// "amount" and "r" (any JSON number; other keys ignored), or an array [mode, amount, r]
// whose trailing elements may be left out. Missing parts keep the built-in values; bounds
// are not checked. Fails with the JSON reader's text ("unknown variant `x`, expected
// `dollar` or `r`", "invalid length 4, expected fewer elements in array", ...); a key that
// `repeated` notes twice is refused.
std::expected<BreakevenRule, std::string> read_breakeven_rule(const boost::json::value& v,
                                                              const json::RepeatedKeys* repeated = nullptr);

// Whether the rule keeps its bounds: amount finite and 0..1,000,000, r finite and 0..1.
bool breakeven_rule_in_bounds(const BreakevenRule& rule);

// The stored form: {"default": rule, "accounts": {id: rule, ...}} with each rule written as
// {"mode", "amount", "r"}; accounts in byte order of their identifiers.
boost::json::value breakeven_settings_to_json(const BreakevenSettings& settings);

// "Long", "Short" or "" for a side text as brokers write it ("B", "Sell Short", "Bought").
// The result points at static text.
std::string_view normalize_side(std::string_view side);

// A trade's P&L, where it came from ("broker-net", "calculated", "unresolved" or the
// trade's own pnlSource) and its review flags with those the resolution adds.
struct PnlResolution {
  std::optional<double> pnl;
  std::string source;
  std::vector<std::string> flags;
};
PnlResolution resolve_pnl(const Trade& trade);

// resolve_pnl(trade).pnl without building the source and flags: for figures that walk
// every trade and only need the amount.
std::optional<double> resolved_pnl(const Trade& trade);

namespace pnl {
// Win, breakeven or loss of the trade under the given breakeven settings; none when its
// P&L cannot be resolved.
std::optional<Outcome> outcome(const Trade& trade, const BreakevenSettings& settings);
}  // namespace pnl

// The one way every consumer reads a trade's outcome: the one the trade list computed with
// the workspace's rules when the trade came from load_trades (it then carries its
// breakeven band), else pnl::outcome under the built-in settings.
std::optional<Outcome> trade_outcome(const Trade& trade);

// Adds the key "outcome" with the label, or null when there is none.
void write_outcome_field(boost::json::object& out, std::optional<Outcome> outcome);
void write_outcome_field(json::Writer& out, std::optional<Outcome> outcome);

}  // namespace quillmark::core
