/*
 * Checks how file zones are named and how times are converted from them. The function
 * parse_file_zone turns a name into a FileZone, which is local, mt-server or a zone of the
 * database, and convert_file_times rewrites a trade's time texts from that zone into the process's
 * local time. Outside the blocks that set TZ through TzGuard, the expected results take local time
 * to be UTC. The last test reads the zone name stored for an account.
 */
#include "core/timezones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/model.h"
#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"
#include "testing/tz_guard.h"

using namespace quillmark::core;
using quillmark::fixtures::error_of;
using quillmark::fixtures::memory_workspace;
using quillmark::fixtures::value_of;

namespace {

// A bad name is reported as a failure and then replaced by the default zone, which is local, so
// the test goes on without reading an empty result.
FileZone zone(std::string_view name) {
  auto z = parse_file_zone(name);
  EXPECT_TRUE(z) << name;
  return z ? *z : FileZone();
}

std::string converted(std::string_view zone_name, std::string text) {
  Trade t;
  t.date = std::move(text);
  convert_file_times(t, zone(zone_name));
  return t.date;
}

}  // namespace

TEST(FileZones, ParsesNamesExactly) {
  // Surrounding spaces are dropped and an empty name means local, but case counts: Local and
  // MT-Server are unknown. The error quotes the trimmed name.
  EXPECT_EQ(zone(" local ").kind(), FileZone::Kind::Local);
  EXPECT_EQ(zone("").kind(), FileZone::Kind::Local);
  EXPECT_EQ(zone("mt-server").kind(), FileZone::Kind::MtServer);
  EXPECT_EQ(file_zone_name(zone("  Europe/Berlin ")), "Europe/Berlin");
  for (const char* bad : {"Local", "america/new_york", "MT-Server", "Mars/Olympus", "localtime", "posixrules"}) {
    auto z = parse_file_zone(bad);
    ASSERT_FALSE(z) << bad;
    EXPECT_EQ(describe_error(z.error()), std::string("Unknown time zone: ") + bad);
  }
  EXPECT_EQ(describe_error(parse_file_zone(" Nowhere ").error()), "Unknown time zone: Nowhere");

  const auto& names = time_zone_names();
  ASSERT_FALSE(names.empty());
  // The binary searches below, and the one in the link test, depend on this order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* n : {"Africa/Abidjan", "America/New_York", "US/Eastern", "Zulu", "UTC"})
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), n)) << n;
  // Every name parses back to itself.
  for (const auto& n : names) EXPECT_EQ(file_zone_name(zone(n)), n);
  EXPECT_EQ(file_zone_name(FileZone()), "local");
  EXPECT_EQ(file_zone_name(FileZone::mt_server()), "mt-server");
}

// Browsers list some zones by their older names; every name the database knows, its
// links included, is accepted, kept as given, and follows the rules of the zone it names.
TEST(FileZones, LinkNamesAreZonesUnderTheNameGiven) {
  for (const char* link : {"America/Buenos_Aires", "Asia/Calcutta", "US/Eastern", "Europe/Kiev", "Asia/Saigon"}) {
    auto z = parse_file_zone(link);
    ASSERT_TRUE(z) << link;
    EXPECT_EQ(file_zone_name(*z), link);
  }
  // India is at UTC+5:30, so 10:00 becomes 04:30; Buenos Aires is at UTC-3, so 10:00 becomes
  // 13:00.
  EXPECT_EQ(converted("Asia/Calcutta", "2024-01-15 10:00"), "2024-01-15 04:30");
  EXPECT_EQ(converted("America/Buenos_Aires", "2024-01-15 10:00"), "2024-01-15 13:00");
  EXPECT_FALSE(zone("Asia/Calcutta") == zone("Asia/Kolkata"));  // one rule set, two names

  // Every link of the system's database source, whether or not a file carries its name.
  std::ifstream in("/usr/share/zoneinfo/tzdata.zi");
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto links = zone_links(source);
  // Where the source cannot be read the text is empty, and the loop below has nothing to check.
  if (!source.empty()) {
    EXPECT_GT(links.size(), 100u);
  }
  for (const auto& [name, target] : links) {
    auto z = parse_file_zone(name);
    ASSERT_TRUE(z) << name;
    EXPECT_EQ(file_zone_name(*z), name);
    EXPECT_TRUE(std::binary_search(time_zone_names().begin(), time_zone_names().end(), name)) << name;
  }

  // Paths never name a zone.
  for (const char* path : {"../../etc/passwd", "/etc/localtime", "/usr/share/zoneinfo/UTC", "America/../UTC",
                           "right/UTC"})
    EXPECT_FALSE(parse_file_zone(path)) << path;
}

TEST(FileZones, ReadsTheLinksOfADatabaseSource) {
  const std::string source =
      "# version 2025b\n"
      "Z America/Argentina/Buenos_Aires -3:53:48 - LMT 1894 O 31\n"
      "R d 1916 o - Jun 14 23s 1 S\n"
      "L America/Argentina/Buenos_Aires America/Buenos_Aires\n"
      "L\tAsia/Kolkata \t Asia/Calcutta  # trailing comment\r\n"
      "L Asia/Kolkata\n"
      "L a b c\n"
      "Link Europe/Kyiv Europe/Kiev\n"
      "# L Europe/London GB\n"
      "L Etc/UTC Zulu";
  // A link line is a lone L and exactly two names, so the short, the long and the spelled-out Link
  // lines are left out. Tabs, a trailing comment, a carriage return and a last line without a
  // newline are accepted. Each pair has the link name first, the reverse of the source.
  EXPECT_EQ(zone_links(source), (std::vector<std::pair<std::string, std::string>>{
                                    {"America/Buenos_Aires", "America/Argentina/Buenos_Aires"},
                                    {"Asia/Calcutta", "Asia/Kolkata"},
                                    {"Zulu", "Etc/UTC"}}));
  EXPECT_TRUE(zone_links("").empty());
}

TEST(FileZones, ConvertsToLocalTimeAcrossDaylightSaving) {
  struct Case {
    const char* zone;
    const char* in;
    const char* out;
  };
  // New York is five hours behind UTC in January and four in July. Seconds appear only where the
  // input has them, and padding is dropped only from converted texts. For mt-server, 09:00 less
  // two hours is 07:00 UTC, the moment New York's clocks change, so three hours come off and give
  // 06:00; 08:59 falls before it, loses two and gives 06:59.
  const Case cases[] = {
      {"America/New_York", "2024-01-15 10:00", "2024-01-15 15:00"},
      {"America/New_York", "2024-07-15 10:00:30", "2024-07-15 14:00:30"},
      {"America/New_York", "2024-03-10 02:30", "2024-03-10 07:30"},  // skipped hour: read as 03:30 EDT
      {"America/New_York", "2024-11-03 01:30", "2024-11-03 05:30"},  // repeated hour: the earlier instant
      {"America/New_York", " 2024-01-15 23:30:00 ", "2024-01-16 04:30:00"},
      {"Europe/Berlin", "2024-03-31 02:15", "2024-03-31 01:15"},
      {"mt-server", "2024-01-15 10:00:00", "2024-01-15 08:00:00"},
      {"mt-server", "2024-07-15 10:00:00", "2024-07-15 07:00:00"},
      // New York's offset is taken at the MT time minus two hours read as UTC.
      {"mt-server", "2024-03-10 09:00", "2024-03-10 06:00"},
      {"mt-server", "2024-03-10 08:59", "2024-03-10 06:59"},
      // Forms that are not converted stay byte for byte.
      {"America/New_York", "2024-01-15", "2024-01-15"},
      {"America/New_York", "2024-01-15T10:00:00", "2024-01-15T10:00:00"},
      {"America/New_York", "2024-01-15 10:00:00.5", "2024-01-15 10:00:00.5"},
      {"America/New_York", "2024-02-30 10:00", "2024-02-30 10:00"},
      {"America/New_York", " 2024-1-5 10:00 ", " 2024-1-5 10:00 "},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.zone, c.in), c.out) << c.zone << " " << c.in;
}

TEST(FileZones, FieldsConvertIndependentlyAndLocalChangesNothing) {
  Trade t;
  // The first two fields lack the converted form, a day and a time parted by a space, yet
  // exit_time still moves by five hours.
  t.date = "2024-01-15";
  t.entry_time = "2024-01-15T10:00:00";
  t.exit_time = "2024-01-15 11:00";
  convert_file_times(t, zone("America/New_York"));
  EXPECT_EQ(t.date, "2024-01-15");
  EXPECT_EQ(t.entry_time, "2024-01-15T10:00:00");
  EXPECT_EQ(t.exit_time, "2024-01-15 16:00");

  Trade l;
  l.date = " 2024-01-15 10:00 ";
  l.entry_time = "2024-01-15 10:00:00";
  Trade before = l;
  // Local leaves even the padding of date in place, so the whole trade compares equal.
  convert_file_times(l, FileZone());
  EXPECT_EQ(l, before);
}

TEST(FileZones, LocalSideHonoursTz) {
  {
    // TZ holds until the guard leaves its block. In winter 10:00 in New York is 15:00 UTC, which
    // is 16:00 in Berlin.
    TzGuard tz("Europe/Berlin");
    EXPECT_EQ(converted("America/New_York", "2024-01-15 10:00"), "2024-01-15 16:00");
    EXPECT_EQ(converted("America/New_York", "2024-07-15 10:00:30"), "2024-07-15 16:00:30");
    EXPECT_EQ(converted("mt-server", "2024-01-15 10:00:00"), "2024-01-15 09:00:00");
    // Berlin's own spring gap: 01:30 UTC is 03:30 CEST.
    EXPECT_EQ(converted("UTC", "2024-03-31 01:30"), "2024-03-31 03:30");
  }
  {
    TzGuard tz("America/New_York");
    EXPECT_EQ(converted("Europe/London", "2024-01-15 15:00"), "2024-01-15 10:00");
    // 01:30 happens twice that night; the earlier instant, 05:30 UTC, is written back as 01:30.
    EXPECT_EQ(converted("America/New_York", "2024-11-03 01:30"), "2024-11-03 01:30");
  }
  // With both guards gone the local side is UTC again, so a conversion must not keep the zone of
  // an earlier one.
  EXPECT_EQ(converted("America/New_York", "2024-01-15 10:00"), "2024-01-15 15:00");
}

TEST(FileZones, AccountZoneFromTheAccountsTable) {
  Database db = memory_workspace();
  ASSERT_TRUE(db.execute("INSERT INTO accounts(account_id,name,file_timezone) VALUES ('a','A','mt-server'),('b','B',NULL)"));
  // The stored text comes back as it is, and a NULL zone is an empty value, not an error; an
  // account that is not in the table is an error.
  EXPECT_EQ(value_of(account_file_zone(db, "a")), "mt-server");
  EXPECT_EQ(value_of(account_file_zone(db, "b")), std::nullopt);
  EXPECT_EQ(error_of(account_file_zone(db, "c")), "Database error: Query returned no rows");
}
