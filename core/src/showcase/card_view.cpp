/*
 * Builds the JSON of one tile by branching on the card's kind: a trade or lesson card is resolved
 * through the trade index, and any other kind is read as a period whose trades come from the day
 * map. Stored fields and badges are written before the branch, because a Boost.JSON object keeps
 * its keys in insertion order. A reference that cannot be resolved drops the whole view rather
 * than giving a partial one. The index and the context only point into the caller's records, which
 * must outlive them and stay in place.
 */
#include "core/showcase/card_view.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>

#include "core/day_key.h"
#include "core/goals/periods.h"
#include "core/metrics/r_figures.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/recaps/measures.h"
#include "core/text.h"

namespace quillmark::core::showcase {

namespace json = boost::json;

namespace {

// JSON cannot express infinity or NaN, so a figure that is not finite becomes null, just like an
// absent one.
json::value number_or_null(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}


// A missing result, outcome or R is written as null rather than left out, so the object has the
// same keys for every trade.
json::object trade_object(const Trade& t) {
  json::object out;
  out["symbol"] = t.symbol;
  out["side"] = normalize_side(t.side);
  out["date"] = trade_day_key(t);
  out["time"] = recaps::clock_text(recaps::open_time_text(t));
  std::optional<double> pnl = resolved_pnl(t);
  out["pnl"] = pnl ? money_value(*pnl) : json::value(nullptr);
  std::optional<Outcome> outcome = trade_outcome(t);
  out["outcome"] = outcome ? json::value(outcome_label(*outcome)) : json::value(nullptr);
  out["setup"] = text::trim(t.setup);
  out["realizedR"] = number_or_null(metrics::trade_r_for_trade(t).realized_r);
  return out;
}

void write_stored_fields(json::object& out, const ShowcaseCard& card) {
  out["id"] = card.id;
  out["kind"] = card.kind;
  out["style"] = card.style;
  out["reference"] = card.reference;
  out["settings"] = card.settings;
  out["note"] = card.note;
  out["pinned"] = card.pinned;
  out["auto"] = card.automatic;
  out["removed"] = card.removed;
  out["created"] = card.created;
}

json::array badges_of(const ShowcaseCard& card, const SubjectMap& subjects) {
  json::array out;
  const bool trade_card = card.kind == "trade" || card.kind == "lesson";
  // Achievements on a trade are filed under "trade" whichever card shows it: a lesson card with
  // reference "12" looks up ("trade", "12"). A period card looks up its own kind.
  auto it = subjects.find({trade_card ? std::string("trade") : card.kind, card.reference});
  if (it == subjects.end()) return out;
  out.reserve(it->second.size());
  for (const std::string& key : it->second) out.emplace_back(key);
  return out;
}

// The month a period card is filed under.
json::value period_month(const ShowcaseCard& card, Date first) {
  if (card.kind == "daily") {
    // The first seven bytes of a day are its year and month: "2025-03-14" gives "2025-03".
    std::optional<std::string_view> month = text::byte_prefix(card.reference, 7);
    return json::value(month ? *month : std::string_view(card.reference));
  }
  // The week starting Monday 30 December 2024 has its Thursday on 2 January 2025, so it is filed
  // under January 2025 although it starts in the old year.
  if (card.kind == "weekly") {
    // The ISO week belongs to the month of its Thursday.
    return json::value(goals::period_key("monthly", goals::add_days(first, 3)));
  }
  return json::value(card.reference);
}

}  // namespace

TradeIndex index_trades(const std::vector<Trade>& trades) {
  TradeIndex out;
  out.reserve(trades.size());
  // The pointers refer to the elements of `trades`, so growing or reordering that vector breaks
  // the index. If a row index repeats, emplace keeps the first trade.
  for (const Trade& t : trades) out.emplace(t.row_index, &t);
  return out;
}

const Trade* find_trade(const TradeIndex& trades, std::string_view reference) {
  std::int64_t row = 0;
  auto [end, ec] = std::from_chars(reference.data(), reference.data() + reference.size(), row);
  // The number must use up the whole text: empty text, trailing characters and a value beyond 64
  // bits all end here as no trade.
  if (ec != std::errc() || end != reference.data() + reference.size()) return nullptr;
  // Only the exact decimal form names the row: "012" and "+12" name nothing.
  if (reference.starts_with("-0") || (reference.size() > 1 && reference[0] == '0')) return nullptr;
  auto it = trades.find(row);
  return it == trades.end() ? nullptr : it->second;
}

std::optional<json::object> card_view(const ShowcaseCard& card, const CardViewContext& context) {
  json::object out;
  write_stored_fields(out, card);
  out["badges"] = badges_of(card, context.subjects);

  if (card.kind == "trade" || card.kind == "lesson") {
    const Trade* trade = find_trade(context.trades, card.reference);
    if (!trade) return std::nullopt;
    json::object figures = trade_object(*trade);
    // `month` is a view into the date text inside `figures`. Moving the object hands over its
    // storage instead of copying the text, so the view can still be read after the move.
    std::optional<std::string_view> month = text::byte_prefix(figures["date"].get_string(), 7);
    out["trade"] = std::move(figures);
    out["month"] = month ? json::value(*month) : json::value(nullptr);
    return out;
  }

  auto span = goals::period_span(card.kind, card.reference);
  if (!span) return std::nullopt;
  const Date first = span->start, last = span->end;
  // The sum, the outcome and the count below all use this one list, so they describe the same
  // trades.
  const std::vector<const Trade*> trades = day_map_trades(context.days, first, last);

  json::object recap;
  recap["label"] = goals::period_label(card.kind, card.reference);
  recap["start"] = date_text(first);
  recap["end"] = date_text(last);
  recap["pnl"] = money_value(sum_resolved_pnl(trades));
  recap["outcome"] = outcome_label(amount_outcome(trades));
  recap["trades"] = static_cast<std::uint64_t>(trades.size());
  out["recap"] = std::move(recap);

  if (card.style == "process") {
    const goals::PeriodSpan before = previous_period_span(card.kind, first, last);
    // The comparison reads the same day map, so it finds trades only if the map reaches back
    // before the card's own period.
    const std::vector<const Trade*> previous = day_map_trades(context.days, before.start, before.end);
    std::optional<std::int64_t> now = rounded_discipline(trades, context.strategies, context.violations);
    std::optional<std::int64_t> then = rounded_discipline(previous, context.strategies, context.violations);
    json::object process;
    // From the span's last trading day, or its last day when it has none: the same walk.
    process["journalStreak"] = static_cast<std::uint64_t>(journal_streak(context.days, last));
    process["execution"] = one_decimal_value(average_execution(trades));
    process["discipline"] = optional_int_value(now);
    // The change is taken between the rounded scores, so it agrees with the score shown: 82 now
    // and 75 before give 7. If either span has no score, the change is null, not zero.
    process["disciplineChange"] = now && then ? json::value(*now - *then) : json::value(nullptr);
    out["process"] = std::move(process);
  }

  out["month"] = period_month(card, first);
  return out;
}

}  // namespace quillmark::core::showcase
