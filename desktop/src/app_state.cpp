#include "app_state.h"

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
  return Guard(*this, std::move(lock));
}

bool AppState::poisoned() const noexcept {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

}  // namespace quillmark::desktop
