#include "desktop/app_state.h"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "core/atomic_file.h"
#include "core/backup/archive.h"
#include "core/backup/restore.h"
#include "core/files.h"
#include "core/screenshots/store.h"
#include "desktop/config.h"

namespace quillmark::desktop {

AppState::AppState(std::filesystem::path data_dir, core::Database db)
    : data_{std::move(data_dir), std::nullopt, std::move(db)} {}

AppState::Guard::Guard(AppState& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), data_(&owner.data_), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

AppState::Guard::Guard(Guard&& other) noexcept
    : owner_(other.owner_), data_(other.data_), lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {
  other.owner_ = nullptr;
}

AppState::Guard::~Guard() {
  // A body left by an exception while it held the lock may have left the connection or
  // the staged restore half changed: nothing may use them again this run.
  if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
}

std::expected<AppState::Guard, std::string> AppState::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kBusy));
  if (data_.lost) return std::unexpected(std::string(kLost));
  return Guard(*this, std::move(lock));
}

bool AppState::poisoned() const noexcept {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

}  // namespace quillmark::desktop

// ---- Setup -----------------------------------------------------------------------------

namespace quillmark::desktop {

namespace fs = std::filesystem;

namespace {

void startup_line(const std::string& text) {
  std::string line = "[startup] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The leftovers of the demo workspace, which nothing creates any more. The first item
// that exists but cannot be removed ends the clean-up for this start.
void remove_demo_leftovers(const fs::path& dir) {
  for (const char* name : {"demo.sqlite3", "demo.sqlite3-wal", "demo.sqlite3-shm", "demo.sqlite3-journal"}) {
    std::error_code ec;
    fs::remove(dir / name, ec);
    if (ec) return;
  }
  std::error_code ec;
  fs::remove_all(dir / "demo-screenshots", ec);
}

// Whether the plain file at `path` (not a link) holds exactly `text`: a start of the same
// release then leaves it as it is, sparing a write and two flushes to disk.
bool holds_exactly(const fs::path& path, std::string_view text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != text.size())
    return false;
  auto bytes = core::read_limited(path, text.size(), core::LinkRule::refuse);
  return bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == text;
}

}  // namespace

std::string start_failure_url(std::string_view current_url, std::string_view reason) {
  std::string_view base = current_url.substr(0, current_url.find_first_of("?#"));
  auto slash = base.rfind('/');
  std::string out(slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1));
  out.append(config::kStartFailurePage).append("?reason=").append(percent_encode(reason));
  return out;
}

std::expected<void, std::string> setup_app(App& app, const core::DatabaseOpener& open) {
  auto data_dir = app.shell().data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  // The trader's records are private to the user: a new data folder is 0700 (an existing
  // one, or a link the user made to put it elsewhere, is taken as it is).
  std::error_code ec;
  if (!fs::is_directory(*data_dir, ec)) {
    if (auto made = core::create_private_folder(*data_dir); !made) return std::unexpected(core::describe_error(made.error()));
  }

  // A replace or reset that a kill stopped part way is finished or undone before the
  // database opens, and a staged backup never outlives its run.
  core::backup::recover_workspace_swap(*data_dir);

  fs::path db_path = *data_dir / kDatabaseFileName;
  auto db = core::open_with_migration_backup(db_path, config::support_email(), open);
  if (!db) {
    // The trader sees the start-failure page with the reason; the app keeps running
    // without its state, so the page's folder and support commands still answer.
    std::string reason = core::describe_error(db.error());
    startup_line(reason);
    ShellWindow* window = app.shell().window(config::kMainWindow);
    if (!window) return std::unexpected(std::string("The main window is missing"));
    auto url = window->url();
    if (!url) return std::unexpected(url.error());
    if (auto loaded = window->load(start_failure_url(*url, reason)); !loaded) return std::unexpected(loaded.error());
    return {};
  }

  // Replaced whole or not at all; a link planted at its name is refused (a failure here
  // is ignored: the file only labels the next pre-migration copy).
  core::clear_replace_leftovers(*data_dir / "app-version");
  if (!holds_exactly(*data_dir / "app-version", config::kVersionText))
    (void)core::replace_file_atomically(*data_dir / "app-version", config::kVersionText);
  remove_demo_leftovers(*data_dir);
  // Snapshots of exports that a kill or a power cut stopped part way.
  core::backup::remove_leftover_snapshots(*data_dir);
  // Like `backups`, the folder is refused when it is a link: images are written only
  // inside the data folder. The text names the folder so the trader can find it.
  const fs::path screenshots = *data_dir / "screenshots";
  if (auto made = core::create_private_folder(screenshots); !made)
    return std::unexpected(screenshots.string() + ": " + core::describe_error(made.error()));
  // Images of trades deleted just before a crash, whose files were never removed.
  (void)core::screenshots::remove_orphaned_files(*db, screenshots);

  app.values().emplace<AppState>(*data_dir, std::move(*db));
  return {};
}

}  // namespace quillmark::desktop
