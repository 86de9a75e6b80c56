/*
 * Groups trades by opening hour, weekday and trading session, and reads the session windows that
 * decide the last of these. read_session_windows turns the stored setting into a usable list,
 * session_span turns each window into clock times, and time_session_stats sorts every trade into
 * its groups in one pass before writing them all as one JSON object. Windows may overlap, so their
 * order in the list matters: the first one that holds a time takes the trade.
 */
#include "core/metrics/sessions.h"

#include <boost/json.hpp>

#include <array>
#include <chrono>
#include <optional>

#include "core/json.h"
#include "core/metrics/stats_group.h"
#include "core/memory.h"
#include "core/metrics/day_key.h"
#include "core/metrics/opening_time.h"
#include "core/metrics/short_text.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::metrics {

namespace bj = boost::json;

std::vector<SessionWindow> default_session_windows() {
  // Sydney's hours up to 07:00 also lie inside Asia's. Where both hold a time, Sydney gets the
  // trade because it stands first.
  return {{"Sydney", "22:00", "07:00", true},
          {"Asia", "00:00", "08:00", true},
          {"London", "08:00", "13:00", true},
          {"New York", "13:00", "22:00", true}};
}

namespace {

// A window's clock time: the text without surrounding white space as HH:MM.
std::optional<std::chrono::seconds> window_time(std::string_view written) {
  auto t = parse_time_of_day(text::trim(written), false);
  if (!t) return std::nullopt;
  return t->since_midnight();
}

std::optional<std::string> text_of(const bj::value& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string(v.get_string());
}

// One stored window, or nothing when its shape or types are wrong.
std::optional<SessionWindow> read_window(const bj::value& v) {
  SessionWindow w;
  // A window may be stored as an array, [name, start, end] with an optional enabled flag, or as an
  // object. An array of three counts as enabled.
  if (const auto* a = v.if_array()) {
    if (a->size() < 3 || a->size() > 4) return std::nullopt;
    auto name = text_of((*a)[0]), start = text_of((*a)[1]), end = text_of((*a)[2]);
    if (!name || !start || !end) return std::nullopt;
    w = {std::move(*name), std::move(*start), std::move(*end), true};
    if (a->size() == 4) {
      if (!(*a)[3].is_bool()) return std::nullopt;
      w.enabled = (*a)[3].get_bool();
    }
    return w;
  }
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  bool has_name = false, has_start = false, has_end = false;
  // Members with other names are passed over, and without "enabled" the default of SessionWindow
  // stands.
  for (const auto& m : *o) {
    if (m.key() == "name" || m.key() == "start" || m.key() == "end") {
      auto t = text_of(m.value());
      if (!t) return std::nullopt;
      if (m.key() == "name") w.name = std::move(*t), has_name = true;
      else if (m.key() == "start") w.start = std::move(*t), has_start = true;
      else w.end = std::move(*t), has_end = true;
    } else if (m.key() == "enabled") {
      if (!m.value().is_bool()) return std::nullopt;
      w.enabled = m.value().get_bool();
    }
  }
  // The flags record presence, not content: an empty name passes here and is turned down by
  // read_session_windows.
  if (!has_name || !has_start || !has_end) return std::nullopt;
  return w;
}

}  // namespace

std::vector<SessionWindow> read_session_windows(const bj::value* stored) {
  if (!stored || !stored->is_array() || stored->get_array().empty()) return default_session_windows();
  std::vector<SessionWindow> windows;
  for (const auto& v : stored->get_array()) {
    // One bad window discards the whole list, so the result is never a mix of stored and default
    // windows. Disabled windows must have readable times as well.
    auto w = read_window(v);
    if (!w || !window_time(w->start) || !window_time(w->end) || text::trim(w->name).empty())
      return default_session_windows();
    windows.push_back(std::move(*w));
  }
  // Lists saved before Sydney became a session of its own hold only these three.
  if (windows.size() == 3 && windows[0].name == "Asia" && windows[1].name == "London" &&
      windows[2].name == "New York")
    windows.insert(windows.begin(), default_session_windows().front());
  return windows;
}

SessionSpan session_span(const SessionWindow& w) {
  // A disabled window yields a span without times instead of being left out, so that spans,
  // sessions and windows keep the same index.
  if (!w.enabled) return {};
  return {window_time(w.start), window_time(w.end)};
}

namespace {

// The group's figures come first, then extra adds the members that name the group, before the
// object is written.
void write_group(json::Writer& out, const StatsGroup& group, auto&& extra) {
  bj::object o = stats_group_to_json(group);
  extra(o);
  out.value(o);
}

}  // namespace

std::optional<std::size_t> window_holding(std::span<const SessionWindow> windows, TimeOfDay time) {
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (session_span(windows[i]).contains(time.since_midnight())) return i;
  return std::nullopt;
}

void time_session_stats(json::Writer& out, std::span<const TradePnl> pairs, std::span<const SessionWindow> windows) {
  std::array<StatsGroup, 24> hours{};
  std::array<StatsGroup, 7> weekdays{};
  // One group per window, disabled ones included, so that index i means the same window
  // throughout.
  std::vector<StatsGroup> sessions(windows.size());
  std::vector<SessionSpan> spans;
  spans.reserve(windows.size());
  for (const auto& w : windows) spans.push_back(session_span(w));
  StatsGroup outside{};
  std::int64_t without_time = 0;

  // The members each trade is read for, asked for some trades ahead (its time's text a few
  // places nearer, once the record has arrived).
  constexpr std::size_t kAhead = 12;
  // Works in two stages, since the address of the time's text is held in the trade record. A call
  // for place 20 asks for the record of trade 20 and the text of trade 14, whose record was asked
  // for six calls earlier.
  auto ask_ahead = [&](std::size_t i) {
    if (i < pairs.size()) {
      const Trade& t = *pairs[i].trade;
      prefetch_members(t.date, t.entry_time, t.pnl_source, t.outcome, t.day, t.breakeven_band_cents);
    }
    if (i >= kAhead / 2 && i - kAhead / 2 < pairs.size()) prefetch_line(pairs[i - kAhead / 2].trade->entry_time.data());
  };
  // The main loop only asks from place 12 on, so the first twelve are asked for here.
  for (std::size_t i = 0; i < kAhead; ++i) ask_ahead(i);
  // The weekday of the last day key read: trades come by day, so it mostly serves the next.
  std::string_view last_key;
  std::optional<unsigned> last_weekday;
  bool primed = false;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    ask_ahead(i + kAhead);
    const auto& [trade, pnl] = pairs[i];
    const std::optional<Outcome> outcome = trade_outcome(*trade);
    const std::string_view key = trade_day_key(*trade);
    if (!primed || !same_text(key, last_key)) {
      // Clearing first matters: a key that is no date must not inherit the weekday of the trade
      // before. The empty result is kept too, for the trades that share that key.
      last_weekday.reset();
      if (auto date = trade_day_date(*trade))
        last_weekday = std::chrono::weekday{std::chrono::sys_days{*date}}.iso_encoding();  // Monday 1
      // Only a view is kept, so the key's text must stay in place after its trade's turn is over.
      last_key = key;
      primed = true;
    }
    // Monday is 1 in the ISO encoding and goes to slot 0, Sunday is 7 and goes to slot 6. This
    // comes before the time check, so a trade without a time still counts for its weekday.
    if (last_weekday) add_outcome_to_stats_group(weekdays[*last_weekday - 1], pnl, outcome);
    auto time = opening_time_of_day(*trade);
    // Such a trade enters neither the hours nor the sessions nor the outside group, only the
    // withoutTime count.
    if (!time) {
      ++without_time;
      continue;
    }
    add_outcome_to_stats_group(hours[static_cast<std::size_t>(time->hour)], pnl, outcome);
    auto t = time->since_midnight();
    bool placed = false;
    // Stops at the first match, so a trade in two overlapping windows is counted once. The hours
    // therefore hold the same trades as the sessions and the outside group together.
    for (std::size_t i = 0; i < spans.size() && !placed; ++i) {
      if (spans[i].contains(t)) {
        add_outcome_to_stats_group(sessions[i], pnl, outcome);
        placed = true;
      }
    }
    if (!placed) add_outcome_to_stats_group(outside, pnl, outcome);
  }

  static constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  out.begin_object();
  out.key("hours").begin_array();
  // All 24 hours are written, even those without trades, so a reader gets a fixed number of
  // entries in clock order. The weekdays work the same way.
  for (std::size_t h = 0; h < hours.size(); ++h)
    write_group(out, hours[h], [&](bj::object& o) { o["hour"] = static_cast<std::int64_t>(h); });
  out.end_array();
  out.key("weekdays").begin_array();
  for (std::size_t d = 0; d < weekdays.size(); ++d)
    write_group(out, weekdays[d], [&](bj::object& o) { o["day"] = kDays[d]; });
  out.end_array();
  out.key("sessions").begin_array();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // A disabled window has no figures to show here, but the windows list below still names it
    // with its flag.
    if (!windows[i].enabled) continue;
    write_group(out, sessions[i], [&](bj::object& o) {
      o["name"] = windows[i].name;
      o["start"] = windows[i].start;
      o["end"] = windows[i].end;
    });
  }
  out.end_array();
  out.key("outside");
  write_group(out, outside, [](bj::object&) {});
  out.key("windows").begin_array();
  for (const auto& w : windows) {
    out.begin_object();
    out.key("name").string(w.name);
    out.key("start").string(w.start);
    out.key("end").string(w.end);
    out.key("enabled").boolean(w.enabled);
    out.end_object();
  }
  out.end_array();
  out.key("withoutTime").integer(without_time);
  out.end_object();
}

}  // namespace quillmark::core::metrics
