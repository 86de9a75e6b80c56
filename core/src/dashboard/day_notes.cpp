/*
 * Sums the selected trades by day, matches each day with its journal notes and writes the totals
 * and the newest days. The day and note maps hold views into the facts and journal entries, which
 * must stay alive until writing ends. Journal entries for dates without a selected trade have no
 * effect.
 */
#include "core/dashboard/day_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/dashboard/calendar_days.h"
#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/wall_clock.h"

namespace quillmark::core::dashboard {

namespace {

constexpr std::size_t kRows = 14;

struct NoteDay {
  std::int64_t trades = 0;
  double pnl = 0;
  std::int64_t band = 0;  // smallest breakeven band of its trades, cents
};

}  // namespace

void day_notes(json::Writer& out, metrics::TradeSpan selected, std::span<const JournalEntry> journal_days) {
  day_notes(out, trade_day_facts(selected), journal_days);
}

void day_notes(json::Writer& out, std::span<const metrics::TradeDayFacts> selected,
               std::span<const JournalEntry> journal_days) {
  std::map<std::string_view, NoteDay> days;
  NoteDay* last = nullptr;
  std::string_view last_key;
  for (const metrics::TradeDayFacts& f : selected) {
    if (!f.dated) continue;
    // The selection comes day by day: the previous trade's day is the first guess.
    if (!last || f.day != last_key) {
      auto [it, added] = days.try_emplace(f.day);
      last = &it->second;
      last_key = f.day;
      // A new day takes its first trade's band, because the initial 0 would otherwise beat any
      // positive band in the minimum below.
      if (added) last->band = f.band;
    }
    ++last->trades;
    last->pnl += f.pnl.value_or(0);
    // Unresolved trades lower the band here too. With a resolved trade at 500 and an unresolved
    // one at 0 the day is judged against 0.
    last->band = std::min(last->band, f.band);
  }

  std::map<std::string_view, std::string_view> notes;
  // When a date occurs twice the later entry wins, even if its notes are blank.
  for (const JournalEntry& d : journal_days) notes.insert_or_assign(d.date, text::trim(d.daily_notes));
  auto note_of = [&](std::string_view date) {
    auto it = notes.find(date);
    return it == notes.end() ? std::string_view() : it->second;
  };

  // Covers every day of the selection, so it can exceed the number of rows written.
  std::int64_t with_notes = 0;
  for (const auto& [date, day] : days)
    if (!note_of(date).empty()) ++with_notes;

  out.begin_object();
  out.key("days").integer(static_cast<std::int64_t>(days.size()));
  out.key("withNotes").integer(with_notes);
  out.key("rows").begin_array();
  std::size_t written = 0;
  // The keys sort in date order, so walking the map backwards gives the newest day first.
  for (auto it = days.rbegin(); it != days.rend() && written < kRows; ++it, ++written) {
    const NoteDay& day = it->second;
    out.begin_object();
    out.key("date").string(it->first);
    out.key("trades").integer(day.trades);
    out.key("pnl");
    if (std::isfinite(day.pnl)) out.number(round_places(day.pnl, 2));
    else out.null();
    // Uses the unrounded sum, not the rounded figure just written.
    write_outcome_field(out, day_outcome(day.pnl, day.band));
    out.key("note").string(note_of(it->first));
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace quillmark::core::dashboard
