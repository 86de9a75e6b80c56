/*
 * Filters the loaded trades down to one day, sorts them by time and walks them once, building each
 * trade's row and the day's totals together. Rule breaks are worked out before the walk and looked
 * up by row index during it. The walk carries state from trade to trade: the running loss streak,
 * the close of a loss just before, and the sums and counts. Its results therefore depend on the
 * time order, and the day's own warnings are put together only after the last trade.
 */
#include "core/journal/day.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <boost/json.hpp>
#include <fmt/core.h>

#include "core/day_key.h"
#include "core/metrics/day_outcome.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/rules/evaluation.h"
#include "core/text.h"
#include "core/trade_journal.h"
#include "core/trade_measures.h"

namespace quillmark::core::journal {

namespace bj = boost::json;

namespace {

// The rule kinds the journal names; any other kind has no label of its own.
std::optional<std::string_view> rule_label(std::string_view kind) {
  // A kind without a label here gets no day-wide warning from day_rule_breaks. On a trade's row it
  // still shows, under its raw kind or, for tradingHours, a text of its own.
  if (kind == "dailyLossLimit") return "Daily loss limit";
  if (kind == "maxLossPerTrade") return "Max loss per trade";
  if (kind == "maxDrawdown") return "Max drawdown";
  if (kind == "maxTradesPerDay") return "Max trades per day";
  if (kind == "lossStreak") return "Losses in a row";
  return std::nullopt;
}

bj::value number_or_null(std::optional<double> v) {
  // JSON has no NaN or infinity, so those become null just like a missing value.
  if (v && std::isfinite(*v)) return *v;
  return nullptr;
}

// When the trade was opened, for a trade whose time text carries a time of day.
std::optional<SavedDateTime> entry_moment(const Trade& t) {
  if (!trade_time_of_day(t)) return std::nullopt;
  return parse_saved_datetime(text::trim(open_time_text(t)));
}

// The trade's recorded exit, when its exit time is a full date and time.
std::optional<SavedDateTime> exit_moment(const Trade& t) {
  const std::string_view exit = text::trim(t.exit_time);
  // A date "YYYY-MM-DD" alone fills 10 characters, so a shorter text than 11 has no room for a
  // time after it. A bare "14:30" stops here too.
  if (exit.size() < 11) return std::nullopt;
  return parse_saved_datetime(exit);
}

bj::object flag(std::string_view kind, std::string label) {
  bj::object f;
  f["kind"] = kind;
  f["label"] = std::move(label);
  return f;
}

// The rule kinds each of the day's trades broke, in the order the evaluation met them,
// and the day's "Broke a rule" texts.
struct DayRuleBreaks {
  // Keyed by the trade's row_index, not by its position in the day.
  std::map<std::int64_t, std::vector<std::string>> by_row;
  std::vector<std::string> day_texts;
};

// Evaluates each account of the day once over the whole trade list, and passes the day's row
// indexes to say which trades are asked about. Accounts without a context are skipped. Breaks from
// all accounts gather in one list, in byte order of the account, and are then split into per-trade
// kinds and day texts, both without duplicates.
DayRuleBreaks day_rule_breaks(const std::vector<Trade>& trades, const std::vector<const Trade*>& day,
                              const RuleContexts& contexts, const WallClock& now) {
  DayRuleBreaks out;
  std::vector<std::int64_t> rows;
  std::set<std::string_view> accounts;  // byte order
  rows.reserve(day.size());
  for (const Trade* t : day) {
    rows.push_back(t->row_index);
    accounts.insert(t->account);
  }
  // The day comes in time order, which need not be row order, so the indexes are sorted before
  // they are handed on.
  std::sort(rows.begin(), rows.end());
  std::vector<RuleBreak> breaks;
  for (std::string_view account : accounts) {
    auto context = contexts.find(account);
    if (context == contexts.end()) continue;
    const RuleContext& c = context->second;
    collect_rule_breaks(account, trades, c.starting_balance, c.settings, c.versions, now, rows, breaks);
  }
  for (RuleBreak& b : breaks) {
    if (auto label = rule_label(b.kind)) {
      std::string text = fmt::format("Broke a rule: {}", *label);
      // Two trades, or two accounts, breaking the same rule give the day one text, while each
      // trade keeps its own entry in by_row.
      if (std::find(out.day_texts.begin(), out.day_texts.end(), text) == out.day_texts.end())
        out.day_texts.push_back(std::move(text));
    }
    auto& kinds = out.by_row[b.row_index];
    // The kind is moved out here, so the label lookup and the search must come before this step.
    if (std::find(kinds.begin(), kinds.end(), b.kind) == kinds.end()) kinds.push_back(std::move(b.kind));
  }
  return out;
}

}  // namespace

std::string ordinal(std::int64_t n) {
  const std::int64_t last_two = n % 100, last = n % 10;
  std::string_view suffix = "th";
  // 11, 12 and 13 keep "th" despite their last digit: 112 leaves 12 and skips this block, while
  // 122 leaves 22 and gets "nd".
  if (last_two < 11 || last_two > 13) {
    if (last == 1) suffix = "st";
    else if (last == 2) suffix = "nd";
    else if (last == 3) suffix = "rd";
  }
  return fmt::format("{}{}", n, suffix);
}

bj::object build_journal_day(const std::vector<Trade>& trades, std::string_view account_id, std::string_view date,
                             const RuleContexts& contexts, const WallClock& now, bool mindset_on) {
  std::vector<const Trade*> day;
  const bool every_account = account_id == "all";
  for (const Trade& t : trades) {
    if ((every_account || t.account == account_id) && trade_day_key(t) == date) day.push_back(&t);
  }
  // A stable sort keeps list order for trades the comparison treats as equal, so ordinals, streaks
  // and gaps come out the same on each call.
  std::stable_sort(day.begin(), day.end(),
                   [](const Trade* a, const Trade* b) { return recaps::compare_trades_by_time(*a, *b); });

  const bool today = date == format_date(now.date);
  bool recent = false;
  if (auto asked = parse_date(date)) {
    const std::chrono::sys_days d{*asked}, current{now.date};
    // True for today and yesterday only; a future date fails the first test. Counting in sys_days
    // makes yesterday right across month and year ends.
    recent = d <= current && d >= current - std::chrono::days{1};
  }

  DayRuleBreaks rule_breaks;
  if (!day.empty()) rule_breaks = day_rule_breaks(trades, day, contexts, now);

  double sum = 0;
  std::int64_t run = 0, longest_run = 0, journalled = 0, clean = 0;
  std::optional<std::int64_t> band;
  bj::array rows, quick_reentries;
  std::optional<SavedDateTime> previous_exit;  // the trade before, when it was a loss with a known close
  for (std::size_t i = 0; i < day.size(); ++i) {
    const Trade& t = *day[i];
    const std::int64_t n = static_cast<std::int64_t>(i) + 1;
    const auto pnl = resolved_pnl(t);
    if (pnl) {
      sum += *pnl;
      const std::int64_t b = t.breakeven_band_cents.value_or(0);
      // The day is judged with the narrowest band among its trades with a P&L. A missing band
      // counts as 0, so bands of 500 and none give 0.
      band = band ? std::min(*band, b) : b;
    }
    const auto outcome = trade_outcome(t);
    // A breakeven trade neither extends nor ends the streak: loss, breakeven, loss, loss counts 3.
    // A win or an unknown outcome resets it.
    if (outcome == Outcome::Loss) longest_run = std::max(longest_run, ++run);
    else if (outcome != Outcome::Breakeven) run = 0;

    const auto entry = entry_moment(t);
    bj::array flags;
    if (previous_exit && entry) {
      const std::int64_t seconds = seconds_between(*entry, *previous_exit);
      // Integer division drops the fraction toward zero. An entry 59 seconds early gives 0
      // minutes, 959 seconds after gives 15 and still counts, and 960 gives 16 and does not.
      const std::int64_t minutes = seconds / 60;
      // From 59 seconds before the loss closed (an order already working) to 15 minutes after.
      if (seconds >= -59 && minutes <= 15) {
        bj::object f;
        f["kind"] = "afterLoss";
        f["minutes"] = minutes;
        f["label"] = fmt::format("{} min after a loss", minutes);
        flags.push_back(std::move(f));
        if (minutes < 6) {
          bj::object q;
          q["kind"] = "quickReentry";
          q["rowIndex"] = t.row_index;
          // The day's wording never says "within 0 min": a gap under a minute is shown as 1, while
          // the trade's own flag keeps 0.
          q["label"] = fmt::format("{} trade within {} min of a loss", ordinal(n), std::max<std::int64_t>(minutes, 1));
          quick_reentries.push_back(std::move(q));
        }
      }
    }
    if (n >= 4) flags.push_back(flag("tradeCount", fmt::format("{} trade {}", ordinal(n), today ? "today" : "of the day")));
    if (auto broken = rule_breaks.by_row.find(t.row_index); broken != rule_breaks.by_row.end()) {
      for (const std::string& kind : broken->second) {
        bj::object f;
        f["kind"] = "rule";
        f["rule"] = kind;
        // tradingHours has no entry in rule_label, so without this case the raw kind would show in
        // the text.
        if (kind == "tradingHours") f["label"] = "Outside your trading hours";
        else f["label"] = fmt::format("Broke a rule: {}", rule_label(kind).value_or(kind));
        flags.push_back(std::move(f));
      }
    }

    const auto exit = exit_moment(t);
    bj::value held = nullptr;
    if (entry && exit) {
      const std::int64_t seconds = seconds_between(*exit, *entry);
      // An exit recorded before the entry leaves the held time null instead of negative.
      if (seconds >= 0) held = seconds;
    }

    // What the next trade measures its gap from: this loss's close, or its opening when
    // the close was not recorded.
    previous_exit.reset();
    // Replaced on each pass, after the gap check above has read it, so only the trade directly
    // before counts. A loss followed by a win gives the third trade no after-loss flag.
    if (outcome == Outcome::Loss) previous_exit = exit ? exit : entry;

    const bool is_journalled_trade = is_journalled(t);
    const auto plan = recaps::plan_answer(t);
    if (is_journalled_trade) {
      ++journalled;
      // Clean trades are a subset of the journalled ones: the plan was followed fully and no
      // mistake tag is set.
      if (plan == "yes" && t.mistakes.empty()) ++clean;
    }

    bj::object row;
    row["rowIndex"] = t.row_index;
    if (auto time = trade_time_of_day(t)) row["time"] = fmt::format("{:02}:{:02}", time->hour, time->minute);
    else row["time"] = "";
    row["symbol"] = t.symbol;
    row["side"] = normalize_side(t.side);
    row["account"] = t.account;
    row["pnl"] = number_or_null(pnl);
    if (outcome) row["outcome"] = outcome_label(*outcome);
    else row["outcome"] = nullptr;
    if (t.outcome_override) row["outcomeOverride"] = *t.outcome_override;
    else row["outcomeOverride"] = nullptr;
    row["entry"] = number_or_null(t.entry);
    row["exit"] = number_or_null(t.exit);
    row["qty"] = number_or_null(t.qty);
    row["heldSeconds"] = std::move(held);
    row["journalled"] = is_journalled_trade;
    if (plan) row["plan"] = *plan;
    else row["plan"] = nullptr;
    bj::array mistakes;
    for (const std::string& m : t.mistakes) mistakes.emplace_back(m);
    row["mistakes"] = std::move(mistakes);
    bj::value grade = nullptr;
    if (is_journalled_trade) {
      if (auto level = recaps::trade_level(t, mindset_on)) grade = recaps::execution_level_to_json(*level);
    }
    row["grade"] = std::move(grade);
    row["flags"] = std::move(flags);
    rows.push_back(std::move(row));
  }

  // Day warnings come in a fixed order: quick re-entries in trade order, then the loss streak,
  // then the broken rules.
  bj::array day_flags = std::move(quick_reentries);
  if (longest_run >= 3) day_flags.push_back(flag("lossStreak", fmt::format("{} losses in a row", longest_run)));
  for (std::string& text : rule_breaks.day_texts) day_flags.push_back(flag("rule", std::move(text)));

  bj::object out;
  out["date"] = date;
  out["today"] = today;
  out["recent"] = recent;
  out["pnl"] = number_or_null(round_places(sum, 2));
  // The outcome is judged on the unrounded sum; rounding applies only to the figure shown. Trades
  // without a P&L add nothing to either.
  out["outcome"] = outcome_label(metrics::day_outcome(sum, band.value_or(0)));
  out["count"] = static_cast<std::int64_t>(day.size());
  out["journalled"] = journalled;
  out["clean"] = clean;
  out["costliestMistake"] = recaps::costliest_mistake_to_json(recaps::tag_totals(day));
  out["trades"] = std::move(rows);
  out["flags"] = std::move(day_flags);
  return out;
}

}  // namespace quillmark::core::journal
