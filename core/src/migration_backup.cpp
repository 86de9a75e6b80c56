#include "core/migration_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/atomic_file.h"
#include "core/clock.h"

namespace quillmark::core {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLastOldVersion = kSchemaVersion - 1;  // 22: the newest layout that still migrates
constexpr std::size_t kKeptCopies = 3;

void log_line(const std::string& text) {
  std::string line = "[migration] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

CoreError io_error(const std::error_code& ec) { return CoreError::os(ec.value()); }

// A read-only connection without pragmas, for looking at or copying a file that the
// read-write open has not touched yet.
class ReadOnly {
 public:
  explicit ReadOnly(const fs::path& path) {
    rc_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc_ == SQLITE_OK) sqlite3_busy_timeout(db_, 5000);
  }
  ~ReadOnly() {
    if (db_) sqlite3_close_v2(db_);
  }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

  CoreError error() const { return CoreError::database(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_)); }
  bool ok() const { return rc_ == SQLITE_OK; }

  Result<std::int64_t> user_version() {
    if (!ok()) return fail(error());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK) return fail(error());
    int rc = sqlite3_step(st);
    std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(error());
    return v;
  }

  Status vacuum_into(const fs::path& target) {
    if (!ok()) return fail(error());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "VACUUM INTO ?1", -1, &st, nullptr) != SQLITE_OK) return fail(error());
    std::string text = target.string();
    sqlite3_bind_text(st, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return fail(error());
    return {};
  }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Decodes one UTF-8 code point at `i`; false for an invalid sequence.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 2) return false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += len;
  return true;
}

bool unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string local_stamp() {
  std::tm tm = local_time(std::chrono::system_clock::to_time_t(default_clock().now())).value_or(std::tm{});
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M%S", &tm);
  return buf;
}

bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// A copy is written under its final name followed by this, and renamed only once it is
// complete and on the disk, so a copy cut short by a crash never counts among the kept.
constexpr std::string_view kPartial = ".partial";

fs::path partial_of(const fs::path& copy) { return copy.string() + std::string(kPartial); }

void remove_partial(const fs::path& partial) {
  ::unlink(partial.c_str());
  ::unlink((partial.string() + "-journal").c_str());
}

// Copies cut short by an earlier crash: "backup-….db.partial" and its "-journal".
void clear_partial_copies(const fs::path& backups) {
  struct stat st {};
  if (::lstat(backups.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with("backup-")) continue;
    if (name.ends_with(std::string(".db") + std::string(kPartial)) ||
        name.ends_with(std::string(".db") + std::string(kPartial) + "-journal"))
      ::unlink(it->path().c_str());
  }
}

}  // namespace

// The schema version of a database file that no connection is writing to, read from the
// file's header without opening it (the open that follows is then the only one). Only
// when no write-ahead log or rollback journal lies beside the file: then the header is the
// committed one. Nothing when that cannot be told this way; the caller asks SQLite.
std::optional<std::int64_t> settled_user_version(const fs::path& db_path) {
  struct stat st {};
  for (const char* side : {"-wal", "-journal"}) {
    fs::path p = db_path;
    p += side;
    if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  }
  int fd = ::open(db_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  unsigned char header[100];
  ssize_t n = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (n == 0) return 0;  // an empty file: a new workspace
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  // The user version: a big-endian 32-bit signed integer at offset 60.
  const std::uint32_t raw = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                            (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]};
  return static_cast<std::int32_t>(raw);
}

std::string read_version_label(const fs::path& folder) {
  std::ifstream in(folder / "app-version", std::ios::binary);
  if (!in) return "unknown";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "unknown";
  // Trim Unicode white space at both ends; the whole text must be valid UTF-8.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t cp = 0;
    if (!next_code_point(text, i, cp)) return "unknown";
    if (!unicode_white_space(cp)) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  if (begin >= end) return "unknown";
  std::string label = text.substr(begin, end - begin);
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c == '+';
    if (!ok) return "unknown";
  }
  return label;
}

Result<std::optional<fs::path>> backup_before_migration(const fs::path& db_path) {
  fs::path folder = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::exists(db_path, ec)) return std::optional<fs::path>{};

  std::int64_t version = 0;
  if (auto stored = settled_user_version(db_path)) {
    version = *stored;
  } else {
    ReadOnly ro(db_path);
    auto v = ro.user_version();
    if (!v) return fail(v.error());
    version = *v;
  }
  if (version < 1 || version > kLastOldVersion) return std::optional<fs::path>{};

  std::string label = read_version_label(folder);
  fs::path backups = folder / "backups";
  // A link planted where the folder should be is refused, not followed.
  if (auto made = create_private_folder(backups); !made) return fail(made.error());

  std::string stem = "backup-" + label + "-" + std::to_string(version) + "-" + local_stamp();
  fs::path copy = backups / (stem + ".db");
  for (int n = 2; taken(copy); ++n) copy = backups / (stem + "-" + std::to_string(n) + ".db");

  // The copy is private to the user from its first byte: SQLite writes into the empty
  // file made here (and gives its journal the same mode).
  fs::path partial = partial_of(copy);
  remove_partial(partial);
  if (auto made = create_private_file(partial); !made) return fail(made.error());
  {
    ReadOnly ro(db_path);
    if (auto st = ro.vacuum_into(partial); !st) {
      remove_partial(partial);
      return fail(st.error());
    }
  }
  auto done = sync_file(partial);
  if (done) done = rename_durably(partial, copy);
  if (!done) {
    remove_partial(partial);
    return fail(done.error());
  }
  log_line("schema " + std::to_string(version) + " -> " + std::to_string(kSchemaVersion));
  log_line("backed up to " + copy.string());

  if (auto st = prune_migration_backups(backups); !st) return fail(st.error());
  return std::optional<fs::path>{copy};
}

Result<std::vector<MigrationBackupEntry>> list_migration_backups(const fs::path& backups_dir) {
  std::error_code ec;
  fs::directory_iterator it(backups_dir, ec);
  if (ec) return fail(io_error(ec));
  std::vector<MigrationBackupEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.starts_with("backup-") || !name.ends_with(".db")) continue;
    MigrationBackupEntry entry{name, std::nullopt, backups_dir / name};
    struct stat st {};
    // The entry's own time: a link in the folder is never followed.
    if (::lstat(entry.path.c_str(), &st) == 0)
      entry.modified = std::pair<std::int64_t, std::int64_t>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.push_back(std::move(entry));
  }
  return out;
}

void sort_backups_by_time(std::vector<MigrationBackupEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const MigrationBackupEntry& a, const MigrationBackupEntry& b) {
    if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
    if (a.modified && *a.modified != *b.modified) return *a.modified > *b.modified;
    return a.name > b.name;  // std::string compares bytes as unsigned char
  });
}

Status prune_migration_backups(const fs::path& backups_dir) {
  auto entries = list_migration_backups(backups_dir);
  if (!entries) return fail(entries.error());
  sort_backups_by_time(*entries);
  for (std::size_t i = kKeptCopies; i < entries->size(); ++i) {
    const auto& entry = (*entries)[i];
    std::error_code ec;
    fs::remove(entry.path, ec);
    if (ec) return fail(io_error(ec));
    log_line("removed old backup " + entry.path.string());
  }
  return {};
}

Status restore_migration_backup(const fs::path& db_path, const fs::path& copy) {
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path side = db_path;
    side.replace_filename(db_path.filename().string() + suffix);
    if (taken(side)) {
      fs::remove(side, ec);
      if (ec) return fail(io_error(ec));
    }
  }
  // Never copied in place: a crash part way would leave the trader an empty or damaged
  // file. The copy goes to a temporary file beside the database and replaces it in one
  // rename once it is on the disk.
  return copy_file_atomically(copy, db_path);
}

Result<Database> open_with_migration_backup(const fs::path& db_path, std::string_view support_email,
                                            const DatabaseOpener& open) {
  // What a crash in an earlier start may have left: a half-written restore or copy.
  clear_replace_leftovers(db_path);
  clear_partial_copies((db_path.has_parent_path() ? db_path.parent_path() : fs::path(".")) / "backups");
  // A new workspace's file is private to the user; SQLite gives its side files the same
  // mode. The open finds it empty and lays out the schema in it.
  if (struct stat st {}; ::lstat(db_path.c_str(), &st) != 0 && errno == ENOENT) (void)create_private_file(db_path);

  auto copy = backup_before_migration(db_path);
  if (!copy) return fail(copy.error());

  auto db = open(db_path);
  if (db) {
    if (*copy) log_line("migrations finished");
    return db;
  }
  if (!*copy) return fail(db.error());

  const fs::path& copy_path = **copy;
  log_line("failed: " + describe_error(db.error()) + "; restoring " + copy_path.string());
  if (auto st = restore_migration_backup(db_path, copy_path); st) {
    log_line("restored the database from the backup");
  } else {
    log_line("restore failed: " + describe_error(st.error()) + "; the backup is kept at " +
             copy_path.string());
  }
  return invalid("Something went wrong updating your data. Nothing was lost. Please contact " +
                 std::string(support_email) + ".");
}

}  // namespace quillmark::core
