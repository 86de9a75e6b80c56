// Staging a backup: the manifest checks, both file forms unpacked into memory (caps, bombs,
// names), the checks of the staged database, and whole stagings of exported workspaces.
#include "core/backup/staging.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <map>
#include <string>

#include "core/backup/archive.h"
#include "core/base64.h"
#include "core/db.h"
#include "core/model.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/zip_bytes.h"

namespace quillmark::core::backup {
namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace testing;
using Method = ZipWriter::Method;

// Tests staging from its smallest part upwards: the manifest check alone, the zip and JSON
// unpackers, the checks on a staged database file, and then whole stagings beside a live
// workspace. The unpackers deliver through a StagingSink, so a sink held in memory shows exactly
// what was handed over before a refusal. Results are turned into text, either a success value or
// the error message, which lets tables of cases compare them directly. The database tests use real
// files in a temporary directory.
constexpr std::size_t kMiB = 1024 * 1024;
const std::string kNotABackup = "This file is not a Quillmark backup";
const std::string kNewer = "This backup was made by a newer version of Quillmark. Please update Quillmark first.";
const std::string kDamaged = "The backup file is damaged";
// Holds the highest format and schema versions that the manifest cases below accept; one more in
// either is refused as newer.
const std::string kManifest = R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":23})";

// Collects an unpacked backup in strings. Calls come as a start, then writes, then finish, and
// each start chooses the buffer that the writes extend.
struct MemorySink final : StagingSink {
  bool reserved = false;
  std::uint64_t total = 0;
  std::string database;
  std::map<std::string, std::string> shots;
  // Null outside a start and finish pair, so a write without a start would dereference null.
  // Pointing into the map is fine, because std::map does not move its values when others are
  // added.
  std::string* current = nullptr;
  Status reserve(std::uint64_t t) override {
    // Recorded apart from the total, so a test can tell a refusal before the reservation from a
    // reservation of zero bytes.
    reserved = true;
    total = t;
    return {};
  }
  Status start_database() override {
    database.clear();
    current = &database;
    return {};
  }
  Status start_screenshot(const std::string& name) override {
    // Assigning an empty string makes a repeated name start over instead of adding to the earlier
    // content.
    current = &(shots[name] = "");
    return {};
  }
  Status write(std::string_view b) override {
    current->append(b);
    return {};
  }
  Status finish() override {
    current = nullptr;
    return {};
  }
};

std::string error_of(const Result<bj::value>& r) { return r ? std::string("ok") : describe_error(r.error()); }

TEST(StagingManifest, VersionsAndFormat) {
  // Each case pairs a manifest with the schema version or the message expected. 2.0 is refused
  // because it parses as a double, not an integer. 18446744073709551615 is the largest unsigned
  // 64-bit value; cast to a signed one it would become -1 and look like an old schema. The format
  // name is compared with its case.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":23})", "23"},
      {R"({"format":"quillmark-backup","formatVersion":1,"schemaVersion":5,"x":1})", "5"},
      {R"({"format":"quillmark-backup","formatVersion":3,"schemaVersion":23})", kNewer},
      {R"({"format":"quillmark-backup","formatVersion":2.0,"schemaVersion":23})", kNewer},
      {R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":24})", kNewer},
      {R"({"format":"quillmark-backup","formatVersion":2})", kNewer},
      {R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":"23"})", kNewer},
      {R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":18446744073709551615})", kNewer},
      {R"({"format":"Quillmark-backup","formatVersion":2,"schemaVersion":23})", kNotABackup},
      {R"({"formatVersion":2,"schemaVersion":23})", kNotABackup},
      {R"(["quillmark-backup"])", kNotABackup},
  };
  for (const auto& [text, want] : cases) {
    auto got = check_backup_manifest(bj::parse(text));
    EXPECT_EQ(got ? std::to_string(*got) : describe_error(got.error()), want) << text;
  }
}

TEST(StagingZip, UnpacksTheDatabaseAndScreenshotsOnly) {
  // Besides the wanted entries, this holds a bare folder entry and a file outside screenshots/.
  // Both are passed over without an error and neither reaches the sink.
  const std::string z = zip_of({{"backup.json", kManifest, Method::Deflated},
                                {"quillmark.sqlite3", "db-bytes", Method::Deflated},
                                {"screenshots/", "", Method::Stored},
                                {"screenshots/a.png", "image", Method::Stored},
                                {"other/b.png", "x", Method::Stored},
                                {"screenshots/a.thumb.png", "thumb", Method::Stored}});
  MemorySink sink;
  auto manifest = unpack_backup_zip(as_bytes(z), sink);
  ASSERT_TRUE(manifest) << error_of(manifest);
  EXPECT_EQ(manifest->at("schemaVersion"), 23);
  EXPECT_EQ(sink.database, "db-bytes");
  EXPECT_EQ(sink.shots, (std::map<std::string, std::string>{{"a.png", "image"}, {"a.thumb.png", "thumb"}}));
  // 8 bytes of database plus 5 for "image" and 5 for "thumb" make 18; the manifest and the skipped
  // entry are not counted.
  EXPECT_EQ(sink.total, 8u + 5 + 5);
}

TEST(StagingZip, RefusedFiles) {
  // Builds an otherwise complete archive around the given manifest, so a refusal comes from the
  // manifest or from the extra parts.
  auto archive = [](std::string manifest, std::vector<Part> more = {}) {
    std::vector<Part> parts = {{"backup.json", std::move(manifest), Method::Deflated},
                               {"quillmark.sqlite3", "db", Method::Deflated}};
    parts.insert(parts.end(), more.begin(), more.end());
    return zip_of(parts);
  };
  // 1,048,576 spaces and a closing brace, with the first space then turned into an opening one: a
  // valid JSON object of 1,048,577 bytes, one more than 1 MiB.
  std::string long_manifest = std::string(1'048'577 - 1, ' ') + "}";
  long_manifest[0] = '{';
  // The cases run from files that are no archive, through missing entries and bad manifests, to
  // bad screenshots. A name with a further slash or ".." would lead out of the flat screenshots
  // folder. The 20 MiB image deflates to very little and is refused as damaged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, not an archive", kNotABackup},
      {"P", kNotABackup},
      {zip_of({{"quillmark.sqlite3", "db", Method::Deflated}}), kNotABackup},
      {zip_of({{"backup.json", kManifest, Method::Deflated}}), kNotABackup},
      {archive(long_manifest), kNotABackup},
      {archive("{\"format\":\"quillmark-backup\xff\"}"), "File error: stream did not contain valid UTF-8"},
      {archive("not json"), kNotABackup},
      {archive(R"({"format":"quillmark-backup","formatVersion":3,"schemaVersion":23})"), kNewer},
      {archive(kManifest, {{"screenshots/a/b.png", "x", Method::Stored}}), "Invalid screenshot file"},
      {archive(kManifest, {{"screenshots/..", "x", Method::Stored}}), "Invalid screenshot file"},
      {archive(kManifest, {{"screenshots/big.png", std::string(20 * kMiB, 'a'), Method::Deflated}}), kDamaged},
  };
  for (const auto& [bytes, want] : cases) {
    MemorySink sink;
    // Only the first 40 bytes go into the failure message, because some cases are large binary
    // archives.
    EXPECT_EQ(error_of(unpack_backup_zip(as_bytes(bytes), sink)), want) << bytes.substr(0, 40);
    // Every refusal comes before a byte is written.
    EXPECT_TRUE(sink.database.empty());
    EXPECT_TRUE(sink.shots.empty());
  }
}

// Entries of zeros deflate to almost nothing: 400 of 15 MiB each fit in a few MB but would
// fill 6 GiB. They are refused from the sizes they declare, before anything is written.
TEST(StagingZip, ABombIsRefusedBeforeAnythingIsWritten) {
  std::vector<Part> parts = {{"backup.json", kManifest, Method::Deflated},
                             {"quillmark.sqlite3", "db", Method::Deflated}};
  // Each entry really holds one byte. Only its declared size is raised below, so the test needs no
  // large data.
  for (int i = 0; i < 400; ++i) parts.push_back({"screenshots/z" + std::to_string(i) + ".png", "0", Method::Stored});
  std::string z = zip_of(parts);
  auto headers = headers_of(z);
  // Starts at 2 to leave the manifest and the database as they are. Offset 24 of a central
  // directory header is the 4-byte uncompressed size, set here to 15,728,640.
  for (std::size_t i = 2; i < headers.size(); ++i) put_le(z, headers[i].central + 24, 4, 15 * kMiB);
  MemorySink sink;
  EXPECT_EQ(error_of(unpack_backup_zip(as_bytes(z), sink)), kDamaged);
  // The refusal comes even before the sink is asked to reserve space.
  EXPECT_FALSE(sink.reserved);
  EXPECT_TRUE(sink.database.empty());

  // An entry that holds more than it declares is damaged too, not cut.
  std::string liar = zip_of({{"backup.json", kManifest, Method::Deflated},
                             {"quillmark.sqlite3", "db", Method::Deflated},
                             {"screenshots/a.png", std::string(300'000, 'b'), Method::Stored}});
  // Index 2 is the screenshot, the third part written.
  auto h = headers_of(liar).at(2);
  put_le(liar, h.central + 24, 4, 10);
  // The local header has 30 fixed bytes, with the name length at offset 26. After the name comes
  // the zip64 extra field, whose 2-byte id and 2-byte length make up the 4 skipped here; the
  // 8-byte uncompressed size follows. Both headers must say 10, or they would disagree with each
  // other.
  put_le(liar, h.local + 30 + get_le(liar, h.local + 26, 2) + 4, 8, 10);
  MemorySink sink2;
  EXPECT_EQ(error_of(unpack_backup_zip(as_bytes(liar), sink2)), kDamaged);
  // At most the declared 10 of the 300,000 bytes may arrive. If the screenshot was never started,
  // the lookup adds an empty entry, which passes too.
  EXPECT_LE(sink2.shots["a.png"].size(), 10u);
}

TEST(StagingJson, DatabaseAndScreenshotsAsBase64) {
  // The body ends in a space and a newline: white space after the object is accepted, while the
  // stray "x" in a case below is not.
  const std::string body = R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":23,"database":")" +
                           base64_encode("db-bytes") + R"(","screenshots":{"a.png":")" + base64_encode("image") +
                           "\"}} \n";
  MemorySink sink;
  auto manifest = unpack_backup_json(as_bytes(body), sink);
  ASSERT_TRUE(manifest) << error_of(manifest);
  EXPECT_EQ(sink.database, "db-bytes");
  EXPECT_EQ(sink.shots, (std::map<std::string, std::string>{{"a.png", "image"}}));

  // Left open after a comma, so each case adds its own members and closes the object. "ZGI=" is
  // base64 for "db" and "eA==" for "x".
  const std::string head = R"({"format":"quillmark-backup","formatVersion":2,"schemaVersion":23,)";
  const std::pair<std::string, std::string> cases[] = {
      {head + R"("database":"ZGI"})", kNotABackup},  // unpadded
      {head + R"("database":5})", kNotABackup},
      {head + R"("screenshots":{}})", kNotABackup},
      {head + R"("database":"ZGI=","screenshots":{"a.png":"eA"}})", kNotABackup},
      {head + R"("database":"ZGI=","screenshots":{"a/b.png":"eA=="}})", "Invalid screenshot file"},
      {head + R"("database":"ZGI="} x)", kNotABackup},
      {std::string(200, '[') + std::string(200, ']'), kNotABackup},
  };
  // Only the message is checked here, not what the sink received before the refusal.
  for (const auto& [text, want] : cases) {
    MemorySink s;
    EXPECT_EQ(error_of(unpack_backup_json(as_bytes(text), s)), want) << text;
  }
  // The screenshots member is optional, whereas leaving out the database was refused above.
  MemorySink alone;
  ASSERT_TRUE(unpack_backup_json(as_bytes(head + R"("database":"ZGI="})"), alone));
  EXPECT_EQ(alone.database, "db");
  EXPECT_TRUE(alone.shots.empty());
}

class StagedDatabaseTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir;
  fs::path path = dir / "staged.sqlite3";
  std::string check() {
    auto s = check_staged_database(path);
    return s ? "ok" : describe_error(s.error());
  }
  // Opens the same file again on each call, so changes add up from one call to the next. Closing
  // before the check leaves no connection of the test's own on the file.
  void make(const char* sql) {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch(sql));
    ASSERT_TRUE(db->close());
  }
};

TEST_F(StagedDatabaseTest, RefusesWhatIsNoWorkspaceOfOurs) {
  // A statement that changes nothing gives the plain workspace that must pass; the refusals after
  // it each differ from it by one thing.
  make("SELECT 1");
  EXPECT_EQ(check(), "ok");
  make("CREATE TRIGGER t AFTER INSERT ON trades BEGIN SELECT 1; END");
  EXPECT_EQ(check(), kNotABackup);
  // Drops the trigger first, so that the view is the only remaining reason for a refusal.
  make("DROP TRIGGER t; CREATE VIEW v AS SELECT 1");
  EXPECT_EQ(check(), kNotABackup);
  // 24 is one above the current schema version, 23.
  make("DROP VIEW v; PRAGMA user_version=24");
  EXPECT_EQ(check(), kNewer);

  fs::remove(path);
  {
    // open_connection is used because open_database would add the workspace's own tables, trades
    // among them. The inner block closes the handle before the check.
    auto db = open_connection(path);
    ASSERT_TRUE(db->execute_batch("CREATE TABLE trades(x)"));
  }
  EXPECT_EQ(check(), kNotABackup);  // user_version 0
  fs::remove(path);
  {
    auto db = open_connection(path);
    ASSERT_TRUE(db->execute_batch("CREATE TABLE other(x); PRAGMA user_version=5"));
  }
  EXPECT_EQ(check(), kNotABackup);  // no trades table
  { std::ofstream(path, std::ios::binary) << "SQLite format 3"; }
  // The file holds just the 15 letters that open a SQLite header, so a matching beginning is not
  // enough.
  EXPECT_EQ(check(), kNotABackup);
}

TEST_F(StagedDatabaseTest, ADamagedPageIsReported) {
  // 2000 rows of 200 random bytes are about 400,000 bytes, or roughly 100 pages, which puts
  // page-sized content well past the spot overwritten below.
  make("CREATE TABLE filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
       "INSERT INTO filler SELECT randomblob(200) FROM n");
  std::string bytes = read_whole(path);
  // SQLite's default page size. Ten pages in is offset 40,960, where a page begins, and the first
  // 8 bytes there are overwritten. The file's own header stays whole, so the file still counts as
  // a database and the damage is what gets reported.
  const std::size_t page = 4096;
  ASSERT_GT(bytes.size(), 20 * page);
  // The b-tree page header of a page deep in the file: an impossible page type.
  for (std::size_t at = 10 * page; at < 10 * page + 8; ++at) bytes[at] = '\x55';
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  EXPECT_EQ(check(), "The database in this backup is damaged");
}

class StageBackupTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir;
  fs::path data = dir / "data";
  Database live;
  void SetUp() override {
    fs::create_directories(data / "screenshots");
    auto db = open_database(data / "quillmark.sqlite3");
    ASSERT_TRUE(db);
    live = std::move(*db);
  }
  // Gives the error message, or a JSON text with the export time, the counts and the trades part
  // of the merge preview, so tests can search for fragments.
  std::string stage(const std::string& bytes) {
    auto r = stage_backup(live, data, as_bytes(bytes));
    if (!r) return describe_error(r.error());
    return json::to_string(bj::object{{"exported", r->exported},
                                      {"summary", summary_json(r->summary)},
                                      {"trades", r->merge.at("trades")}});
  }
  // True if either staged item is left, so a cleanup that removes only one of them still fails the
  // test.
  bool staging_left() const {
    return fs::exists(data / kStagedDatabaseName) || fs::exists(data / kStagedScreenshotsName);
  }
};

// A database of an older schema is migrated in the staged copy and counted there.
TEST_F(StageBackupTest, AnOlderDatabaseIsMigratedAndCounted) {
  const fs::path old = dir / "old.sqlite3";
  {
    auto db = fixtures::make_database_at_version(old, 5);
    ASSERT_TRUE(db);
    ASSERT_TRUE(fixtures::add_trade(*db, "ES", std::nullopt));
    ASSERT_TRUE(fixtures::add_trade(*db, "NQ", std::nullopt));
    // The ratings stay NULL, as an older release left them.
    ASSERT_TRUE(db->execute_batch("UPDATE trades SET date_time='2024-03-04 09:30', quantity=1, entry_price=10, "
                                  "exit_price=11, fees=0, net_pnl=1, multiplier=1, gross_pnl=1, commission=0, swap=0"));
  }
  // The block above has released the database by now, so the file can be read whole. This manifest
  // carries no export time, which is why the reply shows null for it.
  const std::string json_form = R"({"format":"quillmark-backup","formatVersion":1,"schemaVersion":5,"database":")" +
                                base64_encode(read_whole(old)) + "\"}";
  const std::string reply = stage(json_form);
  EXPECT_NE(reply.find(R"("exported":null,"summary":{"trades":2,)"), std::string::npos) << reply;
  // The live workspace has no trades, so both staged ones count as added.
  EXPECT_NE(reply.find(R"("trades":{"added":2,"existing":0})"), std::string::npos) << reply;
  // Migrated and closed cleanly: the file alone holds every row.
  const fs::path wal = data / (std::string(kStagedDatabaseName) + "-wal");
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  auto staged = fixtures::open_as_is(data / kStagedDatabaseName);
  ASSERT_TRUE(staged);
  EXPECT_EQ(*schema_version(*staged), 23);

  // A failure deletes the staging, the earlier one included.
  EXPECT_EQ(stage("nonsense"), kNotABackup);
  EXPECT_FALSE(staging_left());
}

TEST_F(StageBackupTest, ALinkAtAStagingNameIsNotFollowed) {
  fs::create_directories(dir / "elsewhere");
  const std::string z = zip_of({{"backup.json", kManifest, Method::Deflated},
                                {"quillmark.sqlite3", "db", Method::Deflated},
                                {"screenshots/a.png", "image", Method::Stored}});
  // discard_staged_files removes the link itself; the folder it pointed to stays untouched.
  fs::create_directory_symlink(dir / "elsewhere", data / kStagedScreenshotsName);
  // The archive and its names are well formed, so the refusal comes from the database content.
  EXPECT_EQ(stage(z), kNotABackup);  // "db" is no SQLite file
  // Had the link been followed, a.png could have landed in this folder.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_FALSE(staging_left());
}

}  // namespace
}  // namespace quillmark::core::backup
