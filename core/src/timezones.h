// File time zones. Broker files write trade times as wall-clock texts in whatever zone the
// broker's platform uses; the journal keeps every trade time as a wall-clock text of this
// computer's local zone. This module owns the zone a file is written in ("local",
// MetaTrader server time "mt-server", or an IANA zone of the system's time zone database),
// its text form, the list of zone names, and the conversion of a trade's times.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace date {
class time_zone;
}

namespace quillmark::core {

class Database;
struct Trade;

class FileZone {
 public:
  enum class Kind { Local, MtServer, Iana };

  // Local time: nothing to convert.
  FileZone() = default;
  static FileZone mt_server() { return FileZone(Kind::MtServer, nullptr); }

  Kind kind() const { return kind_; }
  // The IANA zone's rules (Iana only).
  const date::time_zone* zone() const { return zone_; }
  // The IANA name as given, a link name included (Iana only; lives for the whole run).
  std::string_view name() const { return name_; }

  friend bool operator==(const FileZone& a, const FileZone& b) {
    return a.kind_ == b.kind_ && a.zone_ == b.zone_ && a.name_ == b.name_;
  }

 private:
  friend Result<FileZone> parse_file_zone(std::string_view text);
  FileZone(Kind kind, const date::time_zone* zone, std::string_view name = {}) : kind_(kind), zone_(zone), name_(name) {}
  Kind kind_ = Kind::Local;
  const date::time_zone* zone_ = nullptr;
  std::string_view name_;
};

// The zone a text names, after trimming: "local" or "" (local), "mt-server", or an IANA
// zone or link name matched exactly (the older "backward" names too, with the rules of the
// zone they stand for). Fails with "Unknown time zone: {name}".
Result<FileZone> parse_file_zone(std::string_view text);

// "local", "mt-server" or the IANA name; parsing it gives the zone back.
std::string file_zone_name(const FileZone& zone);

// Every IANA zone and link name the system's time zone database holds, in ascending order.
const std::vector<std::string>& time_zone_names();

// The links a zone database's source text (tzdata.zi) lists: each "L {target} {name}" line
// as (name, target), in file order; every other line is passed over.
std::vector<std::pair<std::string, std::string>> zone_links(std::string_view source);

// The account's stored zone text (column file_timezone), or nothing when it is NULL. An
// unknown account fails with "Database error: Query returned no rows".
Result<std::optional<std::string>> account_file_zone(Database& db, std::string_view account_id);

// Rewrites the trade's date, entryTime and exitTime ("YYYY-MM-DD HH:MM" or with ":SS")
// from the file's zone into this computer's local time (honours TZ). Never fails: a text of
// another form, or a time that does not exist in the zone even an hour later, stays as it was.
void convert_file_times(Trade& trade, const FileZone& zone);

}  // namespace quillmark::core
