/*
 * Checks the path from a trade to its outcome: side words are normalized, a profit is resolved
 * from the broker's net or from prices, and that profit is compared in cents with a breakeven
 * band. The band comes from the account's rule or the default one, so the settings readers are
 * tested here too, in object and array form. Stored settings fall back to built-in values when
 * malformed, while the single-rule reader reports an error message.
 */
#include "core/pnl.h"

#include <boost/json.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "core/model.h"

namespace bj = boost::json;
using namespace quillmark::core;

namespace {

// The side is set so that no unknown-side flag appears. Prices, size and multiplier stay unset, so
// the profit can come only from the net value.
Trade with_pnl(double pnl, std::string account = "") {
  Trade t;
  t.side = "Long";
  t.net_pnl = pnl;
  t.account = std::move(account);
  return t;
}

// No account rules are added, so this amount applies whatever account the trade names.
BreakevenSettings dollar(double amount) {
  BreakevenSettings s;
  s.default_rule.amount = amount;
  return s;
}

// Turns an absent outcome into "none", so unresolved trades can be compared as text like the
// others.
std::string label(std::optional<Outcome> o) { return o ? std::string(outcome_label(*o)) : "none"; }

}  // namespace

TEST(Side, NormalizesBrokerWords) {
  struct Case {
    const char* text;
    const char* side;
  };
  // Matching ignores case, finds words inside longer text and strips Unicode spaces such as the
  // no-break space. "SHORTBUY" gives Long, so a buy word wins over a sell word. Single letters
  // work for B and S but not for L, and unrecognized text gives an empty side.
  const Case cases[] = {
      {"B", "Long"},       {"s", "Short"},       {"b ", "Long"},          {"L", ""},
      {"buy", "Long"},     {"Bought", "Long"},   {"Sell Short", "Short"}, {"Buy to cover", "Long"},
      {"SHORTBUY", "Long"}, {"", ""},            {"long", "Long"},        {"\xC2\xA0sell\xE2\x80\x83", "Short"},
      {"\xC3\xA9", ""},    {"x", ""},            {"Shorts", "Short"},      {"Sold", "Short"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_side(c.text), c.side) << c.text;
}

TEST(Pnl, ResolvesFromNetThenPricesThenFlags) {
  Trade t = with_pnl(12.5);
  auto r = resolve_pnl(t);
  EXPECT_EQ(r.pnl, 12.5);
  EXPECT_EQ(r.source, "broker-net");
  EXPECT_TRUE(r.flags.empty());
  // An unknown side adds a flag but does not discard a stated net, since direction matters only
  // when calculating from prices. The trade's own source label replaces the default "broker-net".
  t.side = "X";
  t.pnl_source = "manual-net";
  r = resolve_pnl(t);
  EXPECT_EQ(r.pnl, 12.5);
  EXPECT_EQ(r.source, "manual-net");
  EXPECT_EQ(r.flags, std::vector<std::string>{"unknown-side"});

  Trade c;
  c.side = "Short";
  c.qty = 2;
  c.entry = 100;
  c.exit = 101.5;
  c.multiplier = 50;
  r = resolve_pnl(c);
  // For a short, (100 - 101.5) * 2 * 50 = -150.
  EXPECT_EQ(r.pnl, -150.0);
  EXPECT_EQ(r.source, "calculated");
  EXPECT_TRUE(r.flags.empty());

  // A short written with a negative size (as some files state it) is not turned around.
  Trade negative = c;
  // Only the magnitude of the size counts because direction comes from the side. An exit at 98
  // therefore gives (100 - 98) * 2 * 50 = 200.
  negative.qty = -2;
  EXPECT_EQ(resolve_pnl(negative).pnl, -150.0);
  negative.exit = 98;
  EXPECT_EQ(resolve_pnl(negative).pnl, 200.0);
  EXPECT_EQ(resolved_pnl(negative), 200.0);

  Trade nan = c;
  nan.net_pnl = std::nan("");  // a non-finite net counts as absent
  EXPECT_EQ(resolve_pnl(nan).pnl, -150.0);

  c.multiplier.reset();
  // Without a multiplier nothing can be calculated. The review flag is already present and must
  // not be added twice; after the clear below it is added once.
  c.flags = {"pnl-review-required"};
  r = resolve_pnl(c);
  EXPECT_FALSE(r.pnl);
  EXPECT_EQ(r.source, "unresolved");
  EXPECT_EQ(r.flags, std::vector<std::string>{"pnl-review-required"});
  c.flags.clear();
  EXPECT_EQ(resolve_pnl(c).flags, std::vector<std::string>{"pnl-review-required"});

  c.multiplier = 50;
  // This flag blocks the calculation, even though the restored multiplier would again give -150,
  // and no review flag is added beside it.
  c.flags = {"invalid-broker-net"};
  r = resolve_pnl(c);
  EXPECT_FALSE(r.pnl);
  EXPECT_EQ(r.source, "unresolved");
  EXPECT_EQ(r.flags, std::vector<std::string>{"invalid-broker-net"});

  Trade none;
  r = resolve_pnl(none);
  // The comparison is order-sensitive: the side flag comes before the review flag.
  EXPECT_EQ(r.flags, (std::vector<std::string>{"unknown-side", "pnl-review-required"}));
}

TEST(Outcome, BreakevenBandEdges) {
  struct Case {
    double pnl;
    double amount;
    const char* outcome;
  };
  // Profit and amount are compared in whole cents and the band includes its edge. With amount 0,
  // 0.004 rounds to 0 cents and is breakeven, but 0.005 rounds to 1 cent and wins. The 1e300 rows
  // need a conversion that keeps the sign when the value is far out of range.
  const Case cases[] = {
      {0.004, 0, "breakeven"}, {0.005, 0, "win"},  {-0.005, 0, "loss"},  {0, 0, "breakeven"},
      {5.00, 5, "breakeven"},  {5.01, 5, "win"},   {-5.00, 5, "breakeven"}, {-5.01, 5, "loss"},
      {1e300, 5, "win"},       {-1e300, 5, "loss"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(label(pnl::outcome(with_pnl(c.pnl), dollar(c.amount))), c.outcome) << c.pnl << " / " << c.amount;
}

TEST(Outcome, RRuleUsesTheRiskWhenKnown) {
  BreakevenSettings s;
  // The threshold is 0.1 of the initial risk; the amount 3 is the fallback when no risk can be
  // worked out.
  s.default_rule = {BreakevenRule::Mode::R, 3, 0.1};
  Trade t = with_pnl(10);
  t.entry = 100;
  t.initial_stop = 98;
  t.qty = 1;
  t.multiplier = 50;  // risk 100, threshold 10.00
  EXPECT_EQ(label(pnl::outcome(t, s)), "breakeven");
  t.net_pnl = 10.01;
  EXPECT_EQ(label(pnl::outcome(t, s)), "win");
  t.initial_stop = 102;  // stop on the wrong side: the amount (3) decides
  EXPECT_EQ(label(pnl::outcome(t, s)), "win");
  t.net_pnl = 3;
  EXPECT_EQ(label(pnl::outcome(t, s)), "breakeven");
  Trade shrt = with_pnl(-10);
  shrt.side = "Short";
  shrt.entry = 100;
  shrt.initial_stop = 102;
  // Risk uses the magnitudes of size and multiplier: (102 - 100) * 1 * 50 = 100, so -10 sits
  // exactly on the edge of the band.
  shrt.qty = -1;
  shrt.multiplier = -50;
  EXPECT_EQ(label(pnl::outcome(shrt, s)), "breakeven");
  shrt.side = "?";  // no direction: the amount decides
  EXPECT_EQ(label(pnl::outcome(shrt, s)), "loss");
}

TEST(Outcome, OverridesAndAccountRules) {
  BreakevenSettings s = dollar(100);
  Trade t = with_pnl(0.001);
  // This override removes the band but not the meaning of zero: 0.001 is 0 cents and stays
  // breakeven, while 0.01 is 1 cent and wins despite the band of 100.
  t.outcome_override = "not_breakeven";
  EXPECT_EQ(label(pnl::outcome(t, s)), "breakeven");
  t.net_pnl = 0.01;
  EXPECT_EQ(label(pnl::outcome(t, s)), "win");
  t.outcome_override = "Breakeven";  // letter case matters: ignored
  EXPECT_EQ(label(pnl::outcome(t, dollar(0))), "win");
  t.outcome_override = "breakeven";
  t.net_pnl = -50;
  EXPECT_EQ(label(pnl::outcome(t, dollar(0))), "breakeven");
  // An override cannot give an outcome to a trade whose profit is unresolved.
  Trade unresolved;
  unresolved.outcome_override = "breakeven";
  EXPECT_EQ(label(pnl::outcome(unresolved, s)), "none");

  // Account names match exactly, including case: "A" gets its own zero band, while "a" falls back
  // to the default of 100.
  s.accounts["A"] = {BreakevenRule::Mode::Dollar, 0, 0.1};
  EXPECT_EQ(label(pnl::outcome(with_pnl(3, "A"), s)), "win");
  EXPECT_EQ(label(pnl::outcome(with_pnl(3, "a"), s)), "breakeven");

  // Without a band the built-in settings decide; with one, the stored outcome stands.
  Trade listed = with_pnl(3, "B");
  EXPECT_EQ(label(trade_outcome(listed)), "win");
  listed.breakeven_band_cents = 500;
  listed.outcome = Outcome::Breakeven;
  EXPECT_EQ(label(trade_outcome(listed)), "breakeven");
}

TEST(BreakevenSettings, ReadsStoredRulesAndFallsBack) {
  // The lambda returns a value, so it uses EXPECT_TRUE; gtest's ASSERT macros work only in
  // functions returning void.
  auto load = [](const char* text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return load_breakeven_settings(v->as_object());
  };
  const BreakevenSettings builtin;
  EXPECT_EQ(load("{}"), builtin);
  EXPECT_EQ(load(R"({"breakeven":null})"), builtin);
  // An unknown mode, an amount given as a string or an accounts list of the wrong type yields the
  // built-in settings instead of an error.
  EXPECT_EQ(load(R"({"breakeven":{"default":{"mode":"percent"}}})"), builtin);
  EXPECT_EQ(load(R"({"breakeven":{"default":{"amount":"5"}}})"), builtin);
  EXPECT_EQ(load(R"({"breakeven":{"accounts":[]}})"), builtin);

  // Account rules are judged one by one, so B and C do not spoil A or D. A rejected rule becomes
  // the built-in one, not the R default stated beside it. An amount of 1000000 and an r of 0 are
  // still accepted.
  auto s = load(R"({"breakeven":{"default":{"mode":"r","amount":2,"r":0.25},
                   "accounts":{"A":{"amount":2.5},"B":{"amount":-1},"C":{"mode":"r","r":1.5},"D":{"amount":1000000,"r":0}}}})");
  EXPECT_EQ(s.default_rule, (BreakevenRule{BreakevenRule::Mode::R, 2, 0.25}));
  ASSERT_EQ(s.accounts.size(), 4u);
  EXPECT_EQ(s.accounts.at("A"), (BreakevenRule{BreakevenRule::Mode::Dollar, 2.5, 0.1}));
  EXPECT_EQ(s.accounts.at("B"), BreakevenRule{});  // out of range: built-in rule
  EXPECT_EQ(s.accounts.at("C"), BreakevenRule{});
  EXPECT_EQ(s.accounts.at("D"), (BreakevenRule{BreakevenRule::Mode::Dollar, 1000000, 0}));
  // Comparing addresses shows that an unlisted account gets a reference to the default rule
  // itself, not a copy.
  EXPECT_EQ(&s.rule_for("Z"), &s.default_rule);

  auto only_accounts = load(R"({"breakeven":{"accounts":{"A":{"amount":1}}}})");
  EXPECT_EQ(only_accounts.default_rule, BreakevenRule{});
  EXPECT_EQ(only_accounts.accounts.at("A").amount, 1.0);
}

TEST(BreakevenSettings, ReadsArrayFormsAndTheStoredShape) {
  auto load = [](const char* text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return load_breakeven_settings(v->as_object());
  };
  using Mode = BreakevenRule::Mode;
  // In array form the settings are [default, accounts] and a rule is [mode, amount, r]. Missing
  // trailing parts take built-in values, so ["r",5] gets r 0.1; surplus parts reject the whole
  // setting. Array and object forms may be mixed.
  auto s = load(R"({"breakeven":[["r",5],{"A":["dollar"],"B":{"amount":3}}]})");
  EXPECT_EQ(s.default_rule, (BreakevenRule{Mode::R, 5, 0.1}));
  EXPECT_EQ(s.accounts.at("A"), BreakevenRule{});
  EXPECT_EQ(s.accounts.at("B").amount, 3.0);
  EXPECT_EQ(load(R"({"breakeven":[]})"), BreakevenSettings{});
  EXPECT_EQ(load(R"({"breakeven":[["r",1,0.5,9]]})"), BreakevenSettings{});  // a rule of four parts
  EXPECT_EQ(load(R"({"breakeven":[["r"],{},1]})"), BreakevenSettings{});
  EXPECT_EQ(load(R"({"breakeven":{"default":["r",1,0.5],"accounts":{"A":["dollar",2]}}})").accounts.at("A").amount, 2.0);

  s.accounts.emplace("a", BreakevenRule{Mode::Dollar, 0.5, 0});
  // The writer emits the object form without the outer "breakeven" key and writes whole numbers
  // with a decimal part, such as 5.0.
  EXPECT_EQ(json::to_string(breakeven_settings_to_json(s)),
            R"({"default":{"mode":"r","amount":5.0,"r":0.1},"accounts":{"A":{"mode":"dollar","amount":0.0,"r":0.1},)"
            R"("B":{"mode":"dollar","amount":3.0,"r":0.1},"a":{"mode":"dollar","amount":0.5,"r":0.0}}})");
}

TEST(BreakevenRule, ReadsObjectsAndArraysStrictly) {
  struct Case {
    const char* text;
    std::string expected;  // "mode amount r" or the reader's message
  };
  // Unknown keys such as "note" are ignored and missing ones take defaults, but a wrong type, an
  // unknown mode or a fourth array element is an error. The exact message text is part of what is
  // checked.
  const Case cases[] = {
      {R"({"mode":"dollar","amount":0.5})", "dollar 0.5 0.1"},
      {R"({"mode":"r"})", "r 0 0.1"},
      {R"({"amount":2,"r":1,"note":"x"})", "dollar 2 1"},
      {R"(["r",5])", "r 5 0.1"},
      {R"([])", "dollar 0 0.1"},
      {R"(["r",5,0.2,1])", "invalid length 4, expected fewer elements in array"},
      {R"({"mode":"percent"})", "unknown variant `percent`, expected `dollar` or `r`"},
      {R"({"amount":"5"})", "invalid type: string \"5\", expected f64"},
      {R"(5)", "invalid type: integer `5`, expected struct BreakevenRule"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto rule = read_breakeven_rule(*v);
    std::string got = rule ? fmt::format("{} {} {}", rule->mode == BreakevenRule::Mode::R ? "r" : "dollar",
                                         rule->amount, rule->r)
                           : rule.error();
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Both overloads, for a JSON object and for the streaming writer, use the same key. An absent
// outcome is written by the streaming one as null, so the key is still present.
TEST(Outcome, LabelsAndWriter) {
  bj::object o;
  write_outcome_field(o, Outcome::Loss);
  EXPECT_EQ(o.at("outcome"), "loss");
  std::string text;
  json::Writer w(text);
  w.begin_object();
  write_outcome_field(w, std::nullopt);
  w.end_object();
  EXPECT_EQ(text, "{\"outcome\":null}");
  EXPECT_EQ(outcome_label(Outcome::Breakeven), "breakeven");
}
