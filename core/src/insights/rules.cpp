/*
 * Turns priced trades, emotion figures, daily totals and journal scores into a ranked list of
 * findings. build_insights collects the trades that have a P&L, sort_priced splits them once into
 * the lists and groups the trade rules share, and each rule then appends its findings through
 * push_insight or adds nothing when its sample is too small. Rows travel as pointers and texts as
 * views into the caller's analytics, which must stay unchanged until the result is built. The
 * rules run in a fixed order, since the closing stable sort leaves equal strengths in that order.
 */
#include "core/insights/rules.h"

#include <boost/json.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/float_order.h"
#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/money_text.h"
#include "core/metrics/short_text.h"
#include "core/text.h"

namespace quillmark::core::insights {

namespace bj = boost::json;

namespace {

using Row = metrics::DayTradeRow;
using Rows = std::vector<const Row*>;

// A figure the analytics wrote as null (not finite) adds and compares as 0.
double or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Needs a row with a P&L, as the optional is read unchecked; build_insights lets only such rows
// into the lists that reach here.
double pnl_of(const Row* r) { return *r->pnl; }

double total_pnl(const Rows& rows) {
  double sum = 0;
  for (const Row* r : rows) sum += pnl_of(r);
  return sum;
}

// The two states in which a trader chases losses or the market.
bool is_tilt_state(std::string_view state) { return state == "Revenge" || state == "FOMO"; }

std::string count_text(std::size_t n) { return std::to_string(n); }

// A named group of priced trades and their total.
struct Group {
  std::string name;
  Rows rows;
  double total = 0;
};

// The groups with at least `minimum` trades, in name byte order, then by total ascending in
// IEEE total order; equal totals stay in name order.
using Groups = std::map<std::string, Rows, std::less<>>;

// Takes the map by value so that the row lists can be moved out of it. Callers read the front as
// the worst group and the back as the best: totals A -50, B 120, C 120 give A in front and C at
// the back.
std::vector<Group> ranked_groups(Groups by_name, std::size_t minimum) {
  std::vector<Group> kept;
  for (auto& [name, rows] : by_name) {
    if (rows.size() < minimum) continue;
    double total = total_pnl(rows);
    kept.push_back({name, std::move(rows), total});
  }
  // Plain `<` on doubles is no valid sort order once a NaN is among them; the total order keys
  // place every value.
  std::stable_sort(kept.begin(), kept.end(), [](const Group& a, const Group& b) {
    return total_order_key(a.total) < total_order_key(b.total);
  });
  return kept;
}

// The priced trades sorted into what the rules read, in one pass: each trade's fields are
// read once, while its record is at hand.
struct Sorted {
  // The row lists overlap: a Revenge trade rated 5 that kept to the plan is in `tilt`, `rated`,
  // `high` and `followed`.
  Rows tilt;                                // Revenge or FOMO
  // Views into the trades' own texts. At most two entries, as is_tilt_state admits two texts.
  std::vector<std::string_view> tilt_states;  // in order of first appearance
  // A rating between 2 and 4, such as 3, is in `rated` alone.
  Rows rated, high, low;                    // entry ratings: any, 4 or more, 2 or less
  Rows followed, broken;                    // risk plan answers
  Groups setups, symbols;
};

// The group of each text met, found by a short list before the map: a trader's trades hold
// few setups and symbols. A text with no group maps to null.
class GroupMemo {
 public:
  template <class Name>
  Rows* group(Groups& groups, std::string_view text, Name name_of) {
    // Two levels of pointer: no result means the text is new, while a result that points to null
    // means it was met before and has no group.
    if (Rows* const* known = seen_.find(text)) return *known;
    Rows* rows = nullptr;
    if (std::optional<std::string_view> name = name_of(text)) {
      auto it = groups.find(*name);
      // The map's transparent comparison lets a view be looked up directly, so a string is built
      // only when a group is new.
      if (it == groups.end()) it = groups.emplace(std::string(*name), Rows()).first;
      // The pointer stays good while more groups are added, because std::map never moves its
      // nodes; a container that relocates its elements would break the memo.
      rows = &it->second;
    }
    // Null is remembered too, so a text without a group is not put through `name_of` again while
    // the list holds it.
    seen_.remember(text, rows);
    return rows;
  }

 private:
  metrics::ShortTextList<Rows*, 16> seen_;
};

Sorted sort_priced(const Rows& priced) {
  Sorted out;
  GroupMemo setups, symbols;
  // The members each trade is read for, asked for some trades ahead.
  constexpr std::size_t kAhead = 10;
  auto ask = [&](std::size_t i) {
    const Trade& t = *priced[i]->trade;
    prefetch_members(t.emotional_state, t.entry_quality, t.risk_followed, t.setup, t.symbol);
  };
  // Asks for the first ten trades; the main loop then asks for one more at each step. With 25
  // trades this covers 0 to 9, and steps 0 to 14 cover 10 to 24, so each trade is asked for once.
  for (std::size_t i = 0; i < kAhead && i < priced.size(); ++i) ask(i);
  for (std::size_t i = 0; i < priced.size(); ++i) {
    if (i + kAhead < priced.size()) ask(i + kAhead);
    const Row* r = priced[i];
    const Trade& t = *r->trade;
    std::string_view state = t.emotional_state;
    if (is_tilt_state(state)) {
      out.tilt.push_back(r);
      if (std::find(out.tilt_states.begin(), out.tilt_states.end(), state) == out.tilt_states.end())
        out.tilt_states.push_back(state);
    }
    // A rating that is NaN, zero or negative counts as no rating, so it is left out of `rated` as
    // well.
    if (double q = t.entry_quality; std::isfinite(q) && q > 0) {
      out.rated.push_back(r);
      if (q >= 4) out.high.push_back(r);
      else if (q <= 2) out.low.push_back(r);
    }
    // A trade whose risk question was not answered goes into neither list and so weighs on neither
    // win rate.
    if (t.risk_followed) (*t.risk_followed ? out.followed : out.broken).push_back(r);
    // The memo is keyed by the raw text and the map by the trimmed one, so "Breakout" and "
    // Breakout " are two memo entries sharing one group. Blank and "(untagged)" setups yield null
    // and are skipped.
    if (Rows* g = setups.group(out.setups, t.setup, [](std::string_view text) -> std::optional<std::string_view> {
          std::string_view setup = text::trim(text);
          if (setup.empty() || setup == "(untagged)") return std::nullopt;
          return setup;
        }))
      g->push_back(r);
    // Here the naming function always gives a name, "--" for an empty symbol, so the returned
    // pointer is never null and needs no check.
    symbols
        .group(out.symbols, t.symbol,
               [](std::string_view text) -> std::optional<std::string_view> {
                 return text.empty() ? std::string_view("--") : text;
               })
        ->push_back(r);
  }
  return out;
}

// Rule 1: trades taken in revenge or out of fear of missing out.
void tilt(bj::array& out, const Sorted& sorted) {
  const Rows& trades = sorted.tilt;
  const auto& states = sorted.tilt_states;
  if (trades.size() < 2) return;
  std::string names;
  // The names can go into the HTML unescaped because they are only ever "Revenge" or "FOMO",
  // joined in order of first appearance.
  for (auto s : states) names += names.empty() ? std::string(s) : " & " + std::string(s);
  double sum = total_pnl(trades);
  // Strength is 20 a trade plus the size of the total: 3 trades that lost $150 together give 60 +
  // 150 = 210.
  push_insight(out, "tilt", "warning", fmt::format("{} Is Costing You", names),
               20.0 * static_cast<double>(trades.size()) + std::fabs(sum),
               fmt::format("You've taken {} trades while in a {} state, winning only {} of them. The total damage is "
                           "{}. These trades are almost always avoidable — consider stepping away after a loss "
                           "before re-entering.",
                           count_text(trades.size()), names, percent_span(win_rate_of(trades)), money_span(sum)));
}

// Rules 2 and 3: the emotional states that cost and earn the most.
void emotions(bj::array& out, const std::vector<metrics::EmotionStat>& stats) {
  // These figures arrive already summed per emotion, so this rule does not use the sorted trades.
  // A state needs two trades and a known win rate to be compared.
  std::vector<const metrics::EmotionStat*> kept;
  for (const auto& s : stats)
    if (std::isfinite(s.count) && s.count >= 2 && s.win_rate && std::isfinite(*s.win_rate)) kept.push_back(&s);
  if (kept.size() < 2) return;
  std::stable_sort(kept.begin(), kept.end(), [](const metrics::EmotionStat* a, const metrics::EmotionStat* b) {
    return total_order_key(or_zero(a->pnl)) < total_order_key(or_zero(b->pnl));
  });
  // Two kept states are guaranteed here, so worst and best are different entries. When all of them
  // lose, the best is merely the smallest loss and still serves as the comparison in the warning.
  const metrics::EmotionStat& worst = *kept.front();
  const metrics::EmotionStat& best = *kept.back();
  double worst_pnl = or_zero(worst.pnl), best_pnl = or_zero(best.pnl);
  std::string worst_name = escape_html(worst.emotion), best_name = escape_html(best.emotion);
  // Strength is the loss times the trade count: -300 over 4 trades gives 1200. The same amount
  // earned gives 600 below, because of the factor 0.5, so a costly state outranks an equally
  // profitable one.
  if (worst_pnl < 0) {
    push_insight(out, "worst_emotion", "warning", fmt::format("Trading {} Hurts Your Results", worst_name),
                 std::fabs(worst_pnl) * worst.count,
                 fmt::format("Your {} trades have only a {} win rate across {} trades, costing you {} total. Compare "
                             "that to when you're {} — {} win rate and {} earned. The gap is clear.",
                             worst_name, percent_span(*worst.win_rate), number_text(worst.count),
                             money_span(worst_pnl), best_name, percent_span(*best.win_rate), money_span(best_pnl)));
  }
  // The name check keeps one emotion from being called both the problem and the edge, should two
  // entries carry the same name.
  if (best_pnl > 0 && best_name != worst_name) {
    push_insight(out, "best_emotion", "positive", fmt::format("{} Is Your Edge", best_name),
                 best_pnl * best.count * 0.5,
                 fmt::format("When you're {} you win {} of your trades across {} trades, generating {} in total "
                             "profit. This is your optimal trading state — try to identify what conditions put you "
                             "in this mindset and replicate them.",
                             best_name, percent_span(*best.win_rate), number_text(best.count), money_span(best_pnl)));
  }
}

// Rule 4: whether the better-rated entries win more.
void entry_quality(bj::array& out, const Sorted& sorted) {
  const Rows &rated = sorted.rated, &high = sorted.high, &low = sorted.low;
  if (rated.size() < 5) return;
  double high_rate = win_rate_of(high), low_rate = win_rate_of(low);
  double gap = high_rate - low_rate;
  // Both rates are whole percents, so 16 points is the smallest gap that passes. An empty list has
  // the rate 0, but the size checks discard that case.
  if (high.size() < 2 || low.size() < 2 || !(gap > 15)) return;
  // Strength counts all rated trades, the middling ones included: 10 rated trades and a gap of 30
  // points give 300.
  push_insight(out, "entry_quality", "positive", "Better Entries = Better Results",
               static_cast<double>(rated.size()) * gap,
               fmt::format("Your high quality entries (4-5★) win {} of the time and have generated {}. Your low "
                           "quality entries (1-2★) only win {} and have lost {}. Being more selective adds {} to "
                           "your win rate — patience pays.",
                           percent_span(high_rate), money_span(total_pnl(high)), percent_span(low_rate),
                           money_span(total_pnl(low)), colour_span(true, number_text(gap) + "%")));
}

// Rule 5: whether keeping to the risk plan pays.
void risk_plan(bj::array& out, const Sorted& sorted) {
  const Rows &followed = sorted.followed, &broken = sorted.broken;
  if (followed.size() < 3 || broken.size() < 2) return;
  double kept_rate = win_rate_of(followed), broken_rate = win_rate_of(broken);
  // Strength grows with the gap and the sample: 70% against 50% over 10 answered trades gives 200.
  // Equal rates match neither branch and produce nothing.
  if (kept_rate > broken_rate) {
    push_insight(out, "risk_followed", "positive", "Your Plan Works — Stick To It",
                 (kept_rate - broken_rate) * static_cast<double>(followed.size() + broken.size()),
                 fmt::format("When you follow your risk plan you win {} of trades, totalling {}. When you break your "
                             "plan that drops to {} and {}. Trusting your process is worth {} to your win rate.",
                             percent_span(kept_rate), money_span(total_pnl(followed)), percent_span(broken_rate),
                             money_span(total_pnl(broken)),
                             colour_span(true, "+" + number_text(std::fabs(kept_rate - broken_rate)) + "%")));
  } else if (broken_rate > kept_rate) {
    // The strength is a flat 30 however wide the gap.
    push_insight(out, "risk_followed", "warning", "Your Risk Plan May Need Updating", 30,
                 fmt::format("Interestingly your win rate when breaking your plan ({}) is higher than when following "
                             "it ({}). This suggests your written plan may not reflect how you actually trade best — "
                             "worth reviewing.",
                             percent_span(broken_rate), percent_span(kept_rate)));
  }
}

// Rules 6 and 7: the strongest and the losing setup.
void setups(bj::array& out, Groups by_setup) {
  // A setup needs two trades to be ranked, and two ranked setups are needed below, so best and
  // worst are never the same group.
  std::vector<Group> kept = ranked_groups(std::move(by_setup), 2);
  if (kept.size() < 2) return;
  const Group& best = kept.back();
  std::string best_name = escape_html(best.name);
  push_insight(out, "best_setup", "positive", fmt::format("{} Is Your Strongest Setup", best_name), best.total,
               fmt::format("Your {} setup is your most profitable — {} win rate across {} trades generating {}. This "
                           "is where your edge lives. Consider increasing size on this setup when conditions align.",
                           best_name, percent_span(win_rate_of(best.rows)), count_text(best.rows.size()),
                           money_span(best.total)));
  const Group& worst = kept.front();
  // The strength is the size of the loss alone, without the trade count.
  if (worst.total < 0) {
    std::string worst_name = escape_html(worst.name);
    push_insight(out, "worst_setup", "warning", fmt::format("{} Is Losing You Money", worst_name),
                 std::fabs(worst.total),
                 fmt::format("Your {} setup has only a {} win rate and has lost {} across {} trades. Consider pausing "
                             "this setup and reviewing what's going wrong before trading it again.",
                             worst_name, percent_span(win_rate_of(worst.rows)), money_span(worst.total),
                             count_text(worst.rows.size())));
  }
}

// Rules 8 and 9: the last seven trading days against the days before. Only a positive
// earlier average is judged: "better" and "a drop" in percent of a loss would read wrong.
void recent_change(bj::array& out, const std::map<std::string, double>& calendar) {
  // Eight days leave at least one before the last seven, which keeps the division by
  // `earlier_days` from being one by zero.
  if (calendar.size() < 8) return;
  const std::size_t earlier_days = calendar.size() - 7;
  double earlier_sum = 0, recent_sum = 0;
  std::size_t i = 0;
  // Walks the days in key order: of 10 days, the first 3 go to the earlier sum and the last 7 to
  // the recent one. A day that is not finite adds 0 but still counts in the divisor.
  for (const auto& [day, pnl] : calendar) (i++ < earlier_days ? earlier_sum : recent_sum) += or_zero(pnl);
  double recent = recent_sum / 7, earlier = earlier_sum / static_cast<double>(earlier_days);
  if (!(earlier > 0)) return;
  // Changes within a fifth either way are passed over: with an earlier average of 100, only a
  // recent one above 120 or below 80 is reported. 150 reads as 50% better, with strength 750.
  if (recent > 1.2 * earlier) {
    double percent = std::round((recent / earlier - 1) * 100);
    push_insight(out, "improving", "positive", "You're Trading Better Recently", recent * 5,
                 fmt::format("Your last 7 trading days averaged {}/day — {} better than your earlier average of "
                             "{}/day. Whatever you're doing differently right now, keep doing it.",
                             money_span(recent), colour_span(true, "+" + number_text(percent) + "%"),
                             money_span(earlier)));
  } else if (recent < 0.8 * earlier) {
    // The drop can exceed 100% when the recent average is a loss: from 100 to -50 is a 150% drop,
    // with strength 150 * 3 = 450.
    double percent = std::round((1 - recent / earlier) * 100);
    push_insight(out, "declining", "warning", "Recent Performance Is Slipping", std::fabs(recent - earlier) * 3,
                 fmt::format("Your last 7 trading days averaged {}/day vs {}/day before — a {}. Something may have "
                             "shifted in your approach, market conditions, or mindset. Review your recent journal "
                             "entries.",
                             money_span(recent), money_span(earlier),
                             colour_span(false, number_text(percent) + "% drop")));
  }
}

// Rule 10: the market that loses the most.
void problem_market(bj::array& out, Groups by_symbol) {
  // Markets need three trades to be ranked, one more than setups do.
  std::vector<Group> kept = ranked_groups(std::move(by_symbol), 3);
  if (kept.size() < 2) return;
  const Group& worst = kept.front();
  const Group& best = kept.back();
  // Stays silent when even the worst market made money or broke even; the negated test also stops
  // on a NaN total.
  if (!(worst.total < 0)) return;
  std::string worst_name = escape_html(worst.name), best_name = escape_html(best.name);
  push_insight(out, "worst_symbol", "warning", fmt::format("{} Is Your Problem Market", worst_name),
               std::fabs(worst.total),
               fmt::format("You've lost {} trading {} with only a {} win rate across {} trades. Meanwhile {} is your "
                           "best market at {}. Consider avoiding or sizing down on {}.",
                           money_span(worst.total), worst_name,
                           colour_span(true, number_text(win_rate_of(worst.rows)) + "%"),
                           count_text(worst.rows.size()), best_name, money_span(best.total), worst_name));
}

// Rule 11: emotional trades on the trading day after a losing one.
void revenge_pattern(bj::array& out, const metrics::AnalyticsRows& rows, const std::map<std::string, double>& calendar) {
  // Also guards the loop below, where std::next on the begin of an empty map would be undefined.
  if (calendar.size() < 2) return;
  std::unordered_map<std::string_view, const metrics::DayTradeList*> day_lists;
  // The keys are views of the lists' own keys, valid while `rows` lives. If two lists share a key,
  // the first one is kept.
  for (const auto& list : rows.daily_trades) day_lists.try_emplace(list.key, &list);
  auto emotional_day = [&](const std::string& day) {
    auto it = day_lists.find(day);
    if (it == day_lists.end()) return false;
    // Looks at every row of the day, so an emotional trade without a P&L counts here although it
    // is absent from `sorted.tilt`.
    return std::any_of(it->second->rows.begin(), it->second->rows.end(),
                       [](const Row& r) { return is_tilt_state(r.trade->emotional_state); });
  };
  std::size_t occasions = 0;
  // Pairs each calendar entry with the one after it, so a losing Friday is followed by Monday when
  // no entry lies between. The loss comes from the recorded day outcome, not from the sign of the
  // calendar's figure; a day without an outcome is not a loss.
  for (auto it = calendar.begin(), next = std::next(it); next != calendar.end(); ++it, ++next) {
    auto outcome = rows.day_outcomes.find(it->first);
    if (outcome != rows.day_outcomes.end() && outcome->second == Outcome::Loss && emotional_day(next->first))
      ++occasions;
  }
  if (occasions < 2) return;
  push_insight(out, "revenge_pattern", "warning", "You Revenge Trade After Losing Days",
               static_cast<double>(occasions) * 40,
               fmt::format("On {} separate occasions you took emotional trades the day after a loss. This is one of "
                           "the most destructive patterns in trading — losses compound when you trade to recover "
                           "rather than to execute. Consider a rule: no trading the morning after a losing day.",
                           count_text(occasions)));
}

// Needs at least one value, as an empty span would give 0 / 0. Its caller passes halves of six or
// more scores.
double mean(std::span<const double> values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Rules 12 and 13: the journal's psychology score, newer days against older ones.
void psychology_score(bj::array& out, const std::vector<std::pair<std::string, double>>& journal) {
  std::vector<const std::pair<std::string, double>*> scored;
  for (const auto& day : journal)
    if (std::isfinite(day.second) && day.second > 0) scored.push_back(&day);
  if (scored.size() < 6) return;
  // The halves below mean older and newer only once the days are in key order; the journal's own
  // order is not relied on.
  std::stable_sort(scored.begin(), scored.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<double> scores;
  for (const auto* day : scored) scores.push_back(day->second);
  // With an odd count the newer half gets the extra day: 7 scores split into 3 older and 4 newer.
  const std::size_t half = scores.size() / 2;
  double older = mean(std::span(scores).first(half)), newer = mean(std::span(scores).subspan(half));
  // Rounds the difference of the exact means, so it can differ from the two figures shown: 50.4
  // and 59.6 read as 50% and 60%, yet the change is 9 points.
  double delta = std::round(newer - older);
  std::string from = number_text(std::round(older)), to = number_text(std::round(newer));
  // The change is already whole, so 9 points is the least reported, and an exact difference of 8.5
  // reaches it by rounding.
  if (delta > 8) {
    push_insight(out, "score_improving", "positive", "Your Trading Psychology Is Improving", delta * 10,
                 fmt::format("Your overall psychology score has risen {} since you started tracking — from {}% to "
                             "{}%. Journaling is working. Traders who track their psychology consistently "
                             "outperform those who don't.",
                             colour_span(true, "+" + number_text(delta) + " points"), from, to));
  } else if (delta < -8) {
    push_insight(out, "score_declining", "warning", "Psychology Score Is Declining", std::fabs(delta) * 10,
                 fmt::format("Your overall score has dropped {} recently — from {}% to {}%. This often signals "
                             "increased stress, overtrading, or external pressure. Review your recent journal "
                             "entries to spot what changed.",
                             colour_span(false, number_text(delta) + " points"), from, to));
  }
}

// A strength as the ranking reads it: a null one as 0.
double rank_of(const bj::value& insight) {
  // Relies on push_insight: `at` throws if the member is missing, and a strength stored as a JSON
  // integer would not be seen as a double and would rank as 0.
  const double* s = insight.as_object().at("strength").if_double();
  return s ? *s : 0.0;
}

}  // namespace

// Two wins, one loss and three breakeven trades give 2 / 3, written as 67. The early return avoids
// 0 / 0, so a result of 0 can also mean that nothing was decided.
double win_rate_of(std::span<const metrics::DayTradeRow* const> rows) {
  std::size_t wins = 0, losses = 0;
  for (const Row* r : rows) {
    if (r->outcome == Outcome::Win) ++wins;
    else if (r->outcome == Outcome::Loss) ++losses;
  }
  if (wins + losses == 0) return 0;
  return std::round(static_cast<double>(wins) / static_cast<double>(wins + losses) * 100.0);
}

std::string number_text(double x) {
  std::string text = json::display_double(x);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// Inserts the text as it is, without escaping; the calls here pass only formatted figures and
// fixed words.
std::string colour_span(bool green, std::string_view text) {
  std::string out = green ? R"(<span style="color:var(--green);font-weight:700">)"
                          : R"(<span style="color:var(--red);font-weight:700">)";
  out += text;
  out += "</span>";
  return out;
}

std::string percent_span(double x) { return colour_span(x >= 50, number_text(x) + "%"); }

// The sign is chosen from x and the digits from its absolute value, so the minus stands before the
// dollar sign and is not written twice.
std::string money_span(double x) {
  bool gain = x >= 0;
  return colour_span(gain, std::string(gain ? "+" : "-") + "$" + metrics::format_money(std::fabs(x)));
}

// Apply it once per name: a second pass would turn "&lt;" into "&amp;lt;". Other bytes are copied
// unchanged, so UTF-8 text survives.
std::string escape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void push_insight(bj::array& list, std::string_view id, std::string_view type, std::string_view title,
                  double strength, std::string_view body) {
  bj::object insight;
  insight.emplace("id", id);
  insight.emplace("type", type);
  insight.emplace("title", title);
  insight.emplace("body", body);
  // JSON has no NaN or infinity, hence the null. The member is written in either case because the
  // ranking expects it.
  if (std::isfinite(strength)) insight.emplace("strength", strength);
  else insight.emplace("strength", nullptr);
  list.emplace_back(std::move(insight));
}

bj::array build_insights(const metrics::AnalyticsRows& rows, const std::map<std::string, double>& calendar) {
  bj::array out;
  Rows priced;
  // Gathers pointers into `rows` rather than copies. With none found the function returns early,
  // so the emotion, calendar and journal rules do not run either.
  for (const auto& day : rows.daily_trades)
    for (const Row& r : day.rows)
      if (r.pnl) priced.push_back(&r);
  if (priced.empty()) return out;

  Sorted sorted = sort_priced(priced);
  tilt(out, sorted);
  emotions(out, rows.emotion_stats);
  entry_quality(out, sorted);
  risk_plan(out, sorted);
  // Hands the setup groups over, as the symbol groups are further down; neither map may be read
  // from `sorted` after its move.
  setups(out, std::move(sorted.setups));
  recent_change(out, calendar);
  problem_market(out, std::move(sorted.symbols));
  revenge_pattern(out, rows, calendar);
  psychology_score(out, rows.journal_scores);

  // Strongest first, by the reversed comparison. A null strength ranks as 0, level with a true 0.
  std::stable_sort(out.begin(), out.end(), [](const bj::value& a, const bj::value& b) {
    return total_order_key(rank_of(a)) > total_order_key(rank_of(b));
  });
  return out;
}

}  // namespace quillmark::core::insights
