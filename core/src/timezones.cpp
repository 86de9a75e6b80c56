#include "core/timezones.h"

#include <date/tz.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

#include "core/sql.h"
#include "core/model.h"
#include "core/text.h"
#include "core/clock.h"
#include "core/wall_clock.h"

namespace quillmark::core {

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Where the system keeps its zone database (the folder the zone library reads).
constexpr const char* kZoneSource = "/usr/share/zoneinfo/tzdata.zi";

// A name the database knows and the zone whose rules it stands for.
struct ZoneName {
  std::string_view name;
  const date::time_zone* zone;
};

// Every zone and link name of the system's zone database, in ascending order. The zone
// library lists each file of the database's folder; a link name that the database's source
// lists but whose file the system leaves out (some ship the older "backward" names in a
// package of their own) is added with its target's rules. Empty when the database cannot
// be read (every IANA name is then unknown). The folder also holds "localtime", a copy of
// this computer's setting rather than a zone name, which is left out.
const std::vector<ZoneName>& zones() {
  static const std::vector<std::pair<std::string, std::string>> links = [] {
    std::ifstream in(kZoneSource, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return zone_links(text);
  }();
  static const std::vector<ZoneName> list = [] {
    std::vector<ZoneName> out;
    try {
      for (const auto& z : date::get_tzdb().zones)
        if (z.name() != "localtime") out.push_back({z.name(), &z});
    } catch (const std::exception&) {
      return std::vector<ZoneName>();
    }
    auto by_name = [](const ZoneName& a, const ZoneName& b) { return a.name < b.name; };
    std::sort(out.begin(), out.end(), by_name);
    auto find = [&](std::string_view name) -> const date::time_zone* {
      auto it = std::lower_bound(out.begin(), out.end(), ZoneName{name, nullptr}, by_name);
      return it != out.end() && it->name == name ? it->zone : nullptr;
    };
    std::vector<ZoneName> added;
    for (const auto& [name, target] : links)
      if (!find(name))
        if (const auto* zone = find(target)) added.push_back({name, zone});
    out.insert(out.end(), added.begin(), added.end());
    std::sort(out.begin(), out.end(), by_name);
    out.erase(std::unique(out.begin(), out.end(), [](auto& a, auto& b) { return a.name == b.name; }), out.end());
    return out;
  }();
  return list;
}

const ZoneName* find_name(std::string_view name) {
  const auto& list = zones();
  auto it = std::lower_bound(list.begin(), list.end(), name,
                             [](const ZoneName& z, std::string_view n) { return z.name < n; });
  return it != list.end() && it->name == name ? &*it : nullptr;
}

const date::time_zone* find_zone(std::string_view name) {
  const ZoneName* found = find_name(name);
  return found ? found->zone : nullptr;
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
  if (const ZoneName* z = find_name(name)) return FileZone(FileZone::Kind::Iana, z->zone, z->name);
  return invalid("Unknown time zone: " + std::string(name));
}

std::string file_zone_name(const FileZone& zone) {
  switch (zone.kind()) {
    case FileZone::Kind::Local: return "local";
    case FileZone::Kind::MtServer: return "mt-server";
    case FileZone::Kind::Iana: return std::string(zone.name());
  }
  return "local";
}

const std::vector<std::string>& time_zone_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ZoneName& z : zones()) out.emplace_back(z.name);
    return out;
  }();
  return names;
}

std::vector<std::pair<std::string, std::string>> zone_links(std::string_view source) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!source.empty()) {
    auto end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    // "L {target} {name}", fields apart by blanks; anything after them is a comment.
    std::vector<std::string_view> fields;
    while (fields.size() < 4) {
      auto start = line.find_first_not_of(" \t\r");
      if (start == std::string_view::npos || line[start] == '#') break;
      line.remove_prefix(start);
      auto stop = line.find_first_of(" \t\r");
      fields.push_back(line.substr(0, stop));
      line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
    }
    if (fields.size() == 3 && fields[0] == "L") out.emplace_back(std::string(fields[2]), std::string(fields[1]));
  }
  return out;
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
