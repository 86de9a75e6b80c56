#include "core/timezones.h"

#include <date/tz.h>

#include <algorithm>
#include <ctime>

#include "core/sql.h"
#include "core/model.h"
#include "core/text.h"
#include "core/clock.h"
#include "core/wall_clock.h"

namespace quillmark::core {

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The system's zone database; empty when it cannot be read (every IANA name is then
// unknown). The database directory also holds "localtime", a copy of this computer's
// setting rather than a zone name, which is left out.
const std::vector<const date::time_zone*>& zones() {
  static const std::vector<const date::time_zone*> list = [] {
    std::vector<const date::time_zone*> out;
    try {
      for (const auto& z : date::get_tzdb().zones)
        if (z.name() != "localtime") out.push_back(&z);
    } catch (const std::exception&) {
      out.clear();
    }
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    return out;
  }();
  return list;
}

const date::time_zone* find_zone(std::string_view name) {
  const auto& list = zones();
  auto it = std::lower_bound(list.begin(), list.end(), name,
                             [](const date::time_zone* z, std::string_view n) { return z->name() < n; });
  return it != list.end() && (*it)->name() == name ? *it : nullptr;
}

// The instant a wall-clock time denotes in `zone`: the earlier one in the hour repeated
// when clocks go back, none in the hour skipped when they go forward.
std::optional<date::sys_seconds> to_instant(const date::time_zone* zone, date::local_seconds t) {
  auto info = zone->get_info(t);
  switch (info.result) {
    case date::local_info::unique:
      return date::sys_seconds{t.time_since_epoch() - info.first.offset};
    case date::local_info::ambiguous:
      return date::sys_seconds{t.time_since_epoch() - std::max(info.first.offset, info.second.offset)};
    default:
      return std::nullopt;
  }
}

void convert_text(std::string& field, const FileZone& zone) {
  std::string_view written = text::trim(field);
  bool with_seconds = written.size() == 19;
  if (written.size() != 16 && !with_seconds) return;
  auto wall = parse_wall_clock(written, ' ', with_seconds);
  if (!wall) return;
  date::local_seconds t{std::chrono::sys_days{wall->date}.time_since_epoch() + wall->time.since_midnight()};

  std::optional<date::sys_seconds> instant;
  if (zone.kind() == FileZone::Kind::MtServer) {
    // MetaTrader servers keep New York time plus seven hours, so their midnight follows
    // New York's 17:00 close across daylight saving changes.
    const date::time_zone* ny = find_zone("America/New_York");
    if (!ny) return;
    auto offset = ny->get_info(date::sys_seconds{t.time_since_epoch() - hours{2}}).offset;
    instant = date::sys_seconds{t.time_since_epoch() - hours{7} - offset};
  } else {
    instant = to_instant(zone.zone(), t);
    // A time in the skipped hour is read as if the clock had already moved on.
    if (!instant) instant = to_instant(zone.zone(), t + hours{1});
    if (!instant) return;
  }

  auto broken = local_time(static_cast<std::time_t>(instant->time_since_epoch().count()));
  if (!broken) return;
  const std::tm& tm = *broken;
  WallClock local{std::chrono::year{tm.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                      std::chrono::day{static_cast<unsigned>(tm.tm_mday)},
                  {tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec}};
  field = format_wall_clock(local, with_seconds);
}

}  // namespace

Result<FileZone> parse_file_zone(std::string_view text) {
  std::string_view name = text::trim(text);  // (the namespace, not the parameter)
  if (name == "mt-server") return FileZone::mt_server();
  if (name == "local" || name.empty()) return FileZone();
  if (const auto* z = find_zone(name)) return FileZone(FileZone::Kind::Iana, z);
  return invalid("Unknown time zone: " + std::string(name));
}

std::string file_zone_name(const FileZone& zone) {
  switch (zone.kind()) {
    case FileZone::Kind::Local: return "local";
    case FileZone::Kind::MtServer: return "mt-server";
    case FileZone::Kind::Iana: return std::string(zone.zone()->name());
  }
  return "local";
}

const std::vector<std::string>& time_zone_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto* z : zones()) out.emplace_back(z->name());
    return out;
  }();
  return names;
}

Result<std::optional<std::string>> account_file_zone(Database& db, std::string_view account_id) {
  return db.query_row(
      "SELECT file_timezone FROM accounts WHERE account_id=?1",
      [](const Statement& row) -> Result<std::optional<std::string>> {
        if (row.column_is_null(0)) return std::nullopt;
        auto zone = row.read_text(0);
        if (!zone) return fail(zone.error());
        return std::string(*zone);
      },
      account_id);
}

void convert_file_times(Trade& trade, const FileZone& zone) {
  if (zone.kind() == FileZone::Kind::Local) return;
  convert_text(trade.date, zone);
  convert_text(trade.entry_time, zone);
  convert_text(trade.exit_time, zone);
}

}  // namespace quillmark::core
