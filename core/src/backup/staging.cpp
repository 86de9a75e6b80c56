/*
 * Unpacks a backup, either a zip or a JSON document, into staged files in the data folder, then
 * checks, migrates and summarises them. stage_backup clears any earlier staging, runs stage_into
 * and clears again if that fails. The two unpack functions hold the size and name checks and write
 * through a StagingSink; FileSink is the one that makes files, one open at a time, in the order
 * start, write, finish. The written database is then inspected read-only by check_staged_database
 * before open_staged_database opens it for writing.
 */
#include "core/backup/staging.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/backup/merge.h"
#include "core/backup/zip_reader.h"
#include "core/base64.h"
#include "core/db.h"
#include "core/json.h"
#include "core/migrations.h"
#include "core/screenshots/files.h"
#include "core/text.h"

namespace quillmark::core::backup {

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

constexpr std::string_view kNewerVersionText =
    "This backup was made by a newer version of Quillmark. Please update Quillmark first.";

Status newer_version() { return fail(CoreError::validation(std::string(kNewerVersionText))); }

// Writes the staged files: each created new, private to the user, never through a link.
class FileSink final : public StagingSink {
 public:
  explicit FileSink(const fs::path& data_dir)
      : data_dir_(data_dir), screenshots_(data_dir / kStagedScreenshotsName) {}
  // Closes the file that a failed unpack left open. The result is lost here, so a successful
  // unpack calls finish itself.
  ~FileSink() override { (void)finish(); }

  Status reserve(std::uint64_t total) override {
    struct statvfs fs_info {};
    if (::statvfs(data_dir_.c_str(), &fs_info) != 0) return fail(CoreError::os(errno));
    // Blocks available to ordinary users times the fragment size: 1,000 blocks of 4,096 bytes give
    // 4,096,000. The cast makes the product 64 bits wide on every platform.
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(fs_info.f_bavail) * fs_info.f_frsize;
    // Refused before the first byte is written. Other programs may still use up the space later,
    // so write reports its own errors.
    if (total > free_bytes) return fail(CoreError::os(ENOSPC));
    return {};
  }
  Status start_database() override { return start(data_dir_ / kStagedDatabaseName); }
  Status start_screenshot(const std::string& name) override { return start(screenshots_ / name); }
  Status write(std::string_view bytes) override {
    // No file is open before a start call or after finish.
    if (fd_ < 0) return fail(CoreError::os(EBADF));
    if (!write_all(fd_, bytes.data(), bytes.size())) return fail(CoreError::os(errno));
    return {};
  }
  Status finish() override {
    if (fd_ < 0) return {};
    int fd = fd_;
    // Forgotten before the close, because Linux frees the descriptor even when close reports an
    // error, and closing it again could hit another file.
    fd_ = -1;
    if (::close(fd) != 0) return fail(CoreError::os(errno));
    return {};
  }

 private:
  Status start(const fs::path& path) {
    // Ends the previous file first, so its close error is reported and not lost.
    if (auto s = finish(); !s) return s;
    // A later entry of the same name replaces the earlier file; a link is removed, never
    // followed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(CoreError::os(errno));
    // O_EXCL makes the open fail if something took the name again after the unlink, and mode 0600
    // keeps the file to its owner.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return fail(CoreError::os(errno));
    return {};
  }

  fs::path data_dir_, screenshots_;
  int fd_ = -1;
};

std::string_view text_of(std::span<const std::byte> body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

Result<std::int64_t> version_number(const bj::object& o, std::string_view key) {
  const bj::value* v = o.if_contains(key);
  // A manifest without the key gets the same message as one with too high a version.
  if (v == nullptr) return fail(CoreError::validation(std::string(kNewerVersionText)));
  if (v->is_int64()) return v->get_int64();
  // Above int64 is certainly newer; a fraction or an exponent is no version of ours.
  return fail(CoreError::validation(std::string(kNewerVersionText)));
}

// The database entry and the screenshot entries of an archive, with their sizes.
struct ArchivePlan {
  std::size_t database = 0;
  std::uint64_t database_size = 0;
  // The name is without the "screenshots/" prefix, and the size is the declared one, which later
  // limits the read.
  struct Shot {
    std::size_t index;
    std::string name;
    std::uint64_t size;
  };
  std::vector<Shot> shots;
};

}  // namespace

Result<std::int64_t> check_backup_manifest(const bj::value& manifest) {
  const bj::object* o = manifest.if_object();
  if (o == nullptr) return fail(not_a_backup_error());
  const bj::value* format = o->if_contains("format");
  // The format is tested before the versions, so a foreign document is called no backup, while a
  // real one from a newer version asks for an update.
  if (format == nullptr || !format->is_string() || format->get_string() != "quillmark-backup")
    return fail(not_a_backup_error());
  auto format_version = version_number(*o, "formatVersion");
  if (!format_version) return fail(std::move(format_version.error()));
  if (*format_version > 2) return fail(CoreError::validation(std::string(kNewerVersionText)));
  auto schema = version_number(*o, "schemaVersion");
  if (!schema) return fail(std::move(schema.error()));
  if (*schema > kSchemaVersion) return fail(CoreError::validation(std::string(kNewerVersionText)));
  return *schema;
}

Result<bj::value> unpack_backup_zip(std::span<const std::byte> body, StagingSink& sink) {
  auto zip = ZipReader::open(body);
  if (!zip) return fail(std::move(zip.error()));
  const auto& names = zip->names();
  // The first entry of a name wins here, for the manifest and the database. Repeated screenshot
  // names all enter the plan, and the sink lets the last one replace the others.
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::nullopt;
  };

  // The manifest: its first 1 MiB only; a longer one no longer parses.
  auto manifest_at = find("backup.json");
  if (!manifest_at) return fail(not_a_backup_error());
  std::string text;
  // The flag that tells whether the entry held more is not looked at here, unlike in copy below.
  auto read = zip->read(*manifest_at, kMaxManifestBytes, [&](std::string_view piece) -> Status {
    text.append(piece);
    return {};
  });
  if (!read) {
    // An entry that can't be opened counts as a missing manifest.
    if (read.error().kind == ErrorKind::Validation) return fail(not_a_backup_error());
    return fail(std::move(read.error()));
  }
  // Tested before parsing, so that bad bytes give this error and not the one for a document that
  // is no backup.
  if (text::replace_invalid_utf8(text)) return fail(CoreError::io("stream did not contain valid UTF-8"));
  auto manifest = json::parse_text(text);
  if (!manifest) return fail(not_a_backup_error());
  if (auto checked = check_backup_manifest(*manifest); !checked) return fail(std::move(checked.error()));

  // Every size and name is checked before anything is written.
  ArchivePlan plan;
  auto database_at = find("quillmark.sqlite3");
  if (!database_at) return fail(not_a_backup_error());
  plan.database = *database_at;
  auto database_size = zip->declared_size(plan.database);
  if (!database_size) return fail(std::move(database_size.error()));
  if (*database_size > kMaxDatabaseBytes) return fail(damaged_backup_error());
  plan.database_size = *database_size;
  std::uint64_t total = plan.database_size;
  constexpr std::string_view prefix = "screenshots/";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Skips the entry of the folder itself, whose name is just the prefix, and everything outside
    // the folder.
    if (!names[i].starts_with(prefix) || names[i].size() == prefix.size()) continue;
    std::string name = names[i].substr(prefix.size());
    // The name is later joined to the staging folder's path, so it has to pass this check first.
    if (auto ok = screenshots::check_screenshot_name(name); !ok) return fail(std::move(ok.error()));
    auto size = zip->declared_size(i);
    if (!size) return fail(std::move(size.error()));
    // The cap is applied before the addition, so an absurd declared size never reaches the total.
    if (*size > kMaxScreenshotBytes) return fail(damaged_backup_error());
    total += *size;
    plan.shots.push_back({i, std::move(name), *size});
  }
  // Thousands of entries of zeros fit in a few MB and would each inflate to their cap.
  if (total > kMaxArchiveBytes + body.size()) return fail(damaged_backup_error());
  if (auto s = sink.reserve(total); !s) return fail(std::move(s.error()));

  // Each entry is read up to the size it declares: one that holds more is damaged.
  auto copy = [&](std::size_t index, std::uint64_t size) -> Status {
    auto more = zip->read(index, size, [&](std::string_view piece) { return sink.write(piece); });
    if (!more) return fail(std::move(more.error()));
    if (*more) return fail(damaged_backup_error());
    // Finishing after each entry ties a late write error to the entry that caused it.
    return sink.finish();
  };
  if (auto s = sink.start_database(); !s) return fail(std::move(s.error()));
  if (auto s = copy(plan.database, plan.database_size); !s) return fail(std::move(s.error()));
  for (const auto& shot : plan.shots) {
    if (auto s = sink.start_screenshot(shot.name); !s) return fail(std::move(s.error()));
    if (auto s = copy(shot.index, shot.size); !s) return fail(std::move(s.error()));
  }
  return std::move(*manifest);
}

Result<bj::value> unpack_backup_json(std::span<const std::byte> body, StagingSink& sink) {
  auto parsed = json::parse_text(text_of(body));
  if (!parsed) return fail(not_a_backup_error());
  if (auto checked = check_backup_manifest(*parsed); !checked) return fail(std::move(checked.error()));
  const bj::object& o = parsed->get_object();
  const bj::value* database = o.if_contains("database");
  if (database == nullptr || !database->is_string()) return fail(not_a_backup_error());
  const bj::value* shots_value = o.if_contains("screenshots");
  // A missing or non-object "screenshots" value means a backup without screenshots, not an error.
  const bj::object* shots = shots_value ? shots_value->if_object() : nullptr;

  // Base64 never decodes to more than three quarters of its text.
  std::uint64_t total = database->get_string().size() / 4 * 3;
  if (shots != nullptr) {
    for (const auto& member : *shots) {
      // Checking all members here lets the later loop call get_string without testing the type
      // again.
      if (!member.value().is_string()) return fail(not_a_backup_error());
      // For example, 1,000 characters of Base64 count as 750 bytes.
      total += member.value().get_string().size() / 4 * 3;
    }
  }
  if (auto s = sink.reserve(total); !s) return fail(std::move(s.error()));

  // Writes to the file that is open, so start_database must come first.
  auto write = [&](std::string_view text) -> Status {
    auto bytes = base64_decode(text);
    if (!bytes) return fail(not_a_backup_error());
    if (auto s = sink.write(*bytes); !s) return s;
    return sink.finish();
  };
  if (auto s = sink.start_database(); !s) return fail(std::move(s.error()));
  if (auto s = write(database->get_string()); !s) return fail(std::move(s.error()));
  if (shots != nullptr) {
    for (const auto& member : *shots) {
      // Decoding and the name check come before start_screenshot, so a bad entry leaves no empty
      // file behind.
      auto bytes = base64_decode(member.value().get_string());
      if (!bytes) return fail(not_a_backup_error());
      std::string name(member.key());
      if (auto ok = screenshots::check_screenshot_name(name); !ok) return fail(std::move(ok.error()));
      if (auto s = sink.start_screenshot(name); !s) return fail(std::move(s.error()));
      if (auto s = sink.write(*bytes); !s) return fail(std::move(s.error()));
      if (auto s = sink.finish(); !s) return fail(std::move(s.error()));
    }
  }
  return std::move(*parsed);
}

Status check_staged_database(const fs::path& path) {
  {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(CoreError::os(errno));
    // The header is compared before SQLite sees the file, because SQLite would open an empty file
    // as a valid empty database. The 16 bytes include the closing zero byte, and a shorter file
    // fails on its length.
    char header[16];
    ssize_t n = ::read(fd, header, sizeof header);
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(CoreError::os(err));
    if (n < 16 || std::memcmp(header, "SQLite format 3\0", 16) != 0) return fail(not_a_backup_error());
  }
  auto db = open_untrusted_readonly(path);
  if (!db) return fail(std::move(db.error()));
  // A sound database gives the single row "ok"; otherwise the first row describes a problem, so
  // comparing that row is enough.
  auto integrity = db->query_row("PRAGMA integrity_check",
                                 [](const Statement& st) { return std::string(st.column_text(0)); });
  if (!integrity || *integrity != "ok")
    return fail(CoreError::validation("The database in this backup is damaged"));
  auto version = query_integer(*db, "PRAGMA user_version");
  if (!version) return fail(std::move(version.error()));
  // Comes before the table checks, so that a newer database whose tables differ still asks for an
  // update.
  if (*version > kSchemaVersion) return newer_version();
  auto tables = query_integer(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='trades'");
  if (!tables) return fail(std::move(tables.error()));
  // Triggers and views are SQL stored in the file that could run during later reads and writes, so
  // a file with even one is refused.
  auto code = query_integer(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger','view')");
  if (!code) return fail(std::move(code.error()));
  // Version 0 is what SQLite reports for a file that never set one.
  if (*version < 1 || *tables != 1 || *code != 0) return fail(not_a_backup_error());
  return db->close();
}

namespace {

// The staged database opened for its migration: like the live file, except that nothing
// its schema names may run with the app's trust.
Result<Database> open_staged_database(const fs::path& path) {
  auto db = open_connection(path);
  if (!db) return db;
  int now = -1;
  // SQLite writes the resulting state into now, so both the call and its effect are tested. This
  // and the next setting must precede init_database, so that they hold while it works on the file.
  if (sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &now) != SQLITE_OK || now != 1)
    return fail(CoreError::database("the database could not be opened safely"));
  if (auto s = db->execute_batch("PRAGMA trusted_schema=OFF"); !s) return fail(std::move(s.error()));
  return init_database(std::move(*db));
}

// A failure returns at once and leaves partial files; stage_backup is what deletes them.
Result<StagedContents> stage_into(Database& live, const fs::path& data_dir, std::span<const std::byte> body) {
  if (body.size() > kMaxBackupFileBytes) return fail(CoreError::validation("The backup file is too large"));
  const fs::path staged_db = data_dir / kStagedDatabaseName;
  const fs::path staged_shots = data_dir / kStagedScreenshotsName;
  // The sink makes files but no folders, so this one has to exist before the first screenshot.
  if (auto made = create_private_folder(staged_shots); !made) return fail(std::move(made.error()));

  // The sink lives only inside this lambda, so its file is closed before SQLite opens the same
  // path.
  Result<bj::value> manifest = [&] {
    FileSink sink(data_dir);
    // Zip files begin with the letters PK. The length is tested first so that a body of 0 or 1
    // bytes is not read past its end; whatever is no zip is tried as JSON.
    auto unpacked = body.size() >= 2 && body[0] == std::byte{'P'} && body[1] == std::byte{'K'}
                        ? unpack_backup_zip(body, sink)
                        : unpack_backup_json(body, sink);
    if (unpacked) {
      if (auto s = sink.finish(); !s) return Result<bj::value>(fail(std::move(s.error())));
    }
    return unpacked;
  }();
  if (!manifest) return fail(std::move(manifest.error()));
  if (auto s = check_staged_database(staged_db); !s) return fail(std::move(s.error()));

  StagedContents out;
  {
    auto staged = open_staged_database(staged_db);
    if (!staged) return fail(std::move(staged.error()));
    auto summary = count_workspace(*staged);
    if (!summary) return fail(std::move(summary.error()));
    out.summary = *summary;
    // Closed cleanly, so that the file alone holds the migrated rows when it moves in.
    if (auto s = staged->close(); !s) return fail(std::move(s.error()));
  }
  const bj::object& m = manifest->get_object();
  // Both values are optional: a manifest without them leaves the defaults in place.
  if (const bj::value* v = m.if_contains("exported")) out.exported = *v;
  if (const bj::value* v = m.if_contains("device")) out.device = *v;

  // Runs after the migrating connection is closed, and so reads the file in its migrated state.
  auto merge = merge_backup_database(live, staged_db, staged_shots, data_dir / "screenshots", false, true);
  if (!merge) return fail(std::move(merge.error()));
  out.merge = std::move(*merge);
  // The read-only opens leave an empty log and its index behind; the staging is the file.
  const std::string wal = staged_db.string() + "-wal";
  std::error_code ec;
  // A missing log sets ec and is skipped. A log with bytes in it stays, and swap_workspace then
  // refuses to move the database in.
  if (fs::file_size(wal, ec) == 0 && !ec) {
    // The index is deleted only once its log is gone.
    if (::unlink(wal.c_str()) == 0) (void)::unlink((staged_db.string() + "-shm").c_str());
  }
  return out;
}

}  // namespace

Result<StagedContents> stage_backup(Database& live, const fs::path& data_dir, std::span<const std::byte> body) {
  // If old files can't be cleared, staging stops here, so that screenshots of an earlier backup
  // never mix with the new ones.
  if (auto s = discard_staged_files(data_dir); !s) return fail(std::move(s.error()));
  auto staged = stage_into(live, data_dir, body);
  // The result is dropped so that the caller sees why the staging failed and not a later cleanup
  // error.
  if (!staged) (void)discard_staged_files(data_dir);
  return staged;
}

// Missing files and a missing folder count as success, so this may run when nothing is staged.
Status discard_staged_files(const fs::path& data_dir) {
  const std::string db = (data_dir / kStagedDatabaseName).string();
  for (const std::string& path : {db, db + "-wal", db + "-shm", db + "-journal"}) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(CoreError::os(errno));
  }
  std::error_code ec;
  fs::remove_all(data_dir / kStagedScreenshotsName, ec);
  if (ec) return fail(CoreError::os(ec.value()));
  return {};
}

}  // namespace quillmark::core::backup
