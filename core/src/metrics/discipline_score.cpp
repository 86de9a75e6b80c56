/*
 * Scores how well a set of trades kept to the trader's process. A trade passes through three
 * steps: DisciplineRules::marks judges it on four parts, DisciplineTally::add sums the marks, and
 * DisciplineTally::score turns the sums into one weighted figure. DisciplineRules points into the
 * strategies and refers to the index it was built from, so both must outlive it and stay
 * unchanged. Its look-ups fill mutable caches inside const methods, which is why the order of
 * trades affects speed but not results.
 */
#include "core/metrics/discipline_score.h"

#include <boost/json.hpp>

#include <algorithm>

#include "core/metrics/day_key.h"
#include "core/metrics/short_text.h"
#include "core/money.h"
#include "core/text.h"

namespace quillmark::core::metrics {

namespace bj = boost::json;

namespace {

struct PartSpec {
  std::string_view key, label;
  double weight;
};
// The order is a contract: DisciplineTally::add writes sums_ and trades_ by these positions, 0 for
// plan to 3 for checklist, and score reads them with the same index.
constexpr std::array<PartSpec, 4> kParts{{{"plan", "Plan followed", 40},
                                          {"rules", "Rules kept", 30},
                                          {"mistakes", "No mistakes", 20},
                                          {"checklist", "Checklist", 10}}};

}  // namespace

TradeRefs trades_in_window(TradeSpan trades, std::chrono::year_month_day end) {
  const std::chrono::sys_days last{end};
  // Both ends count, so 29 days back makes 30 days: an end of 30 June starts the window on 1 June.
  const auto first = last - std::chrono::days{29};
  TradeRefs out;
  for (const Trade* t : trades) {
    auto d = trade_day_date(*t);
    if (!d) continue;
    std::chrono::sys_days day{*d};
    if (first <= day && day <= last) out.push_back(t);
  }
  return out;
}

DisciplineRules::DisciplineRules(const std::vector<Strategy>& strategies, const RuleViolationIndex& index)
    : index_(index) {
  // A strategy without a checklist is not stored, so its trades leave the checklist part uncounted
  // instead of passing it. When two names are equal after trimming, the later checklist replaces
  // the earlier.
  for (const auto& s : strategies)
    if (!s.confluences.empty()) checklists_[std::string(text::trim(s.name))] = &s.confluences;
}

bool DisciplineRules::broke_a_rule(std::int64_t row) const {
  // The bits pay for their making only over many trades.
  constexpr std::uint32_t kLookupsBeforeBits = 4096;
  // The counter stops at the limit, so the bits are tried once, on the 4096th look-up. If the rows
  // do not qualify then, the set answers from there on.
  if (!use_bits_ && set_lookups_ < kLookupsBeforeBits && ++set_lookups_ == kLookupsBeforeBits) {
    const auto& rows = index_.violated_rows;
    // A bit per row from the smallest row index to the largest, for a span of a few
    // million rows at most (the set is ordered).
    constexpr std::int64_t kMostBits = std::int64_t{1} << 24;
    if (!rows.empty() && *rows.begin() >= 0 && *rows.rbegin() - *rows.begin() < kMostBits) {
      first_violated_ = *rows.begin();
      // Both end rows need a bit: rows 5 to 9 take five bits, with row 9 in bit 4.
      violated_bits_.assign(static_cast<std::size_t>(*rows.rbegin() - first_violated_ + 1), false);
      for (std::int64_t r : rows) violated_bits_[static_cast<std::size_t>(r - first_violated_)] = true;
      use_bits_ = true;
    }
  }
  if (!use_bits_) return index_.violated_rows.contains(row);
  // Rows outside the span broke no rule: those below it leave here, before the subtraction, and
  // those above it fail the size test.
  if (row < first_violated_) return false;
  const auto bit = static_cast<std::uint64_t>(row - first_violated_);
  return bit < violated_bits_.size() && violated_bits_[static_cast<std::size_t>(bit)];
}

DisciplineMarks DisciplineRules::marks(const Trade& t) const {
  DisciplineMarks m;
  // The written answer wins. Only when it is none of the three words does risk_followed stand in,
  // and without that too the trade stays unanswered.
  if (same_text(t.plan_followed, "yes")) m.plan = 1;
  else if (same_text(t.plan_followed, "partly")) m.plan = 0.5;
  else if (same_text(t.plan_followed, "no")) m.plan = 0;
  else if (t.risk_followed) m.plan = *t.risk_followed ? 1 : 0;
  else return m;
  m.answered = true;
  // Without the primed flag, a first trade with an empty account would match the empty
  // last_account_ and skip its look-up.
  if (!account_primed_ || !same_text(t.account, last_account_)) {
    auto since = index_.rules_since.find(t.account);
    last_since_ = since == index_.rules_since.end() ? nullptr : &since->second;
    last_account_ = t.account;
    account_primed_ = true;
  }
  // A trade on the starting day itself counts. An account with no entry in rules_since keeps -1,
  // so it neither helps nor hurts the part.
  if (last_since_ && trade_day_key(t) >= std::string_view(*last_since_)) m.rules = broke_a_rule(t.row_index) ? 0 : 1;
  m.clean = t.mistakes.empty();
  if (!index_.checklist_off && !checklists_.empty()) {
    if (!setup_primed_ || !same_text(t.setup, last_setup_)) {
      auto it = checklists_.find(text::trim(t.setup));
      last_checklist_ = it == checklists_.end() ? nullptr : it->second;
      last_setup_ = t.setup;
      setup_primed_ = true;
    }
    if (last_checklist_) {
      const auto& ticked = t.confluences;
      // Extra ticks do no harm, but one missing confluence gives 0, as there is no part credit.
      m.checklist = std::all_of(last_checklist_->begin(), last_checklist_->end(), [&](const std::string& c) {
                      return std::find(ticked.begin(), ticked.end(), c) != ticked.end();
                    })
                        ? 1
                        : 0;
    }
  }
  return m;
}

void DisciplineTally::add(const DisciplineMarks& m) {
  if (!m.answered) return;
  sums_[0] += m.plan;
  ++trades_[0];
  // A mark of -1 must stay out of both the sum and the count, or it would drag the average down.
  // Each part therefore has its own divisor.
  if (m.rules >= 0) {
    sums_[1] += m.rules;
    ++trades_[1];
  }
  sums_[2] += m.clean ? 1 : 0;
  ++trades_[2];
  if (m.checklist >= 0) {
    sums_[3] += m.checklist;
    ++trades_[3];
  }
}

DisciplineScore DisciplineTally::score() const {
  DisciplineScore out;
  double total = 0, weighted = 0;
  // Parts without trades drop out and the others share the whole. With two answered trades, one
  // "yes" and one "partly", one of them clean, and no rules or checklist marks: (40 x 0.75 + 20 x
  // 0.5) / 60 gives 66.7.
  for (std::size_t i = 0; i < kParts.size(); ++i) {
    if (trades_[i] == 0) continue;
    total += kParts[i].weight;
    weighted += kParts[i].weight * sums_[i] / static_cast<double>(trades_[i]);
  }
  if (total > 0) out.score = round_places(weighted / total * 100.0, 1);
  for (std::size_t i = 0; i < kParts.size(); ++i) {
    DisciplinePart& p = out.parts[i];
    p.key = kParts[i].key;
    p.label = kParts[i].label;
    p.weight = kParts[i].weight;
    p.trades = trades_[i];
    if (trades_[i] == 0) continue;
    p.value = round_places(sums_[i] / static_cast<double>(trades_[i]) * 100.0, 1);
    // This part has trades, so its weight is in total and the divisor is above 0. Shares are
    // rounded one by one and need not add up to 100: weights 40, 30 and 20 give 44, 33 and 22.
    p.share = round_places(kParts[i].weight / total * 100.0, 0);
  }
  return out;
}

DisciplineScore discipline_score(TradeSpan trades, const std::vector<Strategy>& strategies,
                                 const RuleViolationIndex& index) {
  DisciplineRules rules(strategies, index);
  DisciplineTally tally;
  for (const Trade* t : trades) tally.add(rules.marks(*t));
  return tally.score();
}

namespace {

bj::value optional_number(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? bj::value(*v) : bj::value(nullptr);
}

}  // namespace

bj::object discipline_score_to_json(const DisciplineScore& score) {
  bj::array parts;
  for (const auto& p : score.parts) {
    bj::object o;
    o.emplace("key", p.key);
    o.emplace("label", p.label);
    o.emplace("weight", p.weight);
    o.emplace("trades", p.trades);
    o.emplace("value", optional_number(p.value));
    o.emplace("share", optional_number(p.share));
    parts.push_back(std::move(o));
  }
  bj::object o;
  o.emplace("score", optional_number(score.score));
  o.emplace("parts", std::move(parts));
  return o;
}

}  // namespace quillmark::core::metrics
