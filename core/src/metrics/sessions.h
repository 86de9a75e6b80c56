// Market sessions and time of day: the trader's session windows (named spans of local clock
// time, stored as the workspace setting "sessionWindows") and the statistics of trades by
// hour, weekday and session.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/metrics/trade_pnl.h"
#include "core/wall_clock.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::metrics {

// One named window of local clock time. A start later than the end runs over midnight; a
// start equal to the end covers the whole day. Times are kept as the trader wrote them.
struct SessionWindow {
  std::string name;
  std::string start;  // "HH:MM"
  std::string end;    // "HH:MM"
  bool enabled = true;
  bool operator==(const SessionWindow&) const = default;
};

// Sydney 22:00-07:00, Asia 00:00-08:00, London 08:00-13:00, New York 13:00-22:00, all on.
std::vector<SessionWindow> default_session_windows();

// The windows to use for the stored setting (nullptr when there is none). Never empty and
// never fails: a value that is not a list of windows, an empty list, or a list with any
// window whose start or end is not a clock time HH:MM or whose name is blank gives the
// defaults. Exactly Asia, London and New York (in that order) gain the default Sydney in
// front. A window is an object {name, start, end, enabled?} or an array
// [name, start, end, enabled?]; a missing `enabled` reads true.
std::vector<SessionWindow> read_session_windows(const boost::json::value* stored);

// A window as trades are placed in it: its start and end as times of day, absent when the
// window is switched off or a time does not read as HH:MM (white space around allowed), and
// then it holds no time. A start later than the end runs over midnight; equal start and end
// hold the whole day. Times compare with their seconds, so 13:00:30 is past a 13:00 end.
struct SessionSpan {
  std::optional<std::chrono::seconds> start, end;
  bool contains(std::chrono::seconds t) const {
    if (!start || !end) return false;
    if (*start < *end) return *start <= t && t < *end;
    if (*start > *end) return t >= *start || t < *end;
    return true;
  }
};

// The span of one window, read once per list rather than once per trade.
SessionSpan session_span(const SessionWindow& window);

// The window that takes a trade at local clock time `time`: the first enabled window that
// holds it (start <= t < end; over midnight when start > end, t >= start or t < end; the
// whole day when start equals end). Windows whose start or end does not read as HH:MM
// (white space around allowed) are passed over. None when no window holds it.
std::optional<std::size_t> window_holding(std::span<const SessionWindow> windows, TimeOfDay time);

// Writes the time and session statistics of the pairs as one object: `hours` (24 groups,
// each with `hour`), `weekdays` (Monday to Sunday, each with `day`), `sessions` (one group
// per enabled window with its `name`, `start`, `end`), `outside` (trades with a time that
// no enabled window holds), `windows` (every window) and `withoutTime` (trades without a
// time of day, which count only there and in their weekday). A trade goes to the first
// enabled window that holds its time; windows whose times do not read are passed over.
void time_session_stats(json::Writer& out, std::span<const TradePnl> pairs, std::span<const SessionWindow> windows);

}  // namespace quillmark::core::metrics
