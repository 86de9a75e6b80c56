/*
 * Looks a request up by exact command name and hands it to Frame::run, either on the calling
 * thread or on a pool of four threads. The pool's counter goes up before a task is posted and down
 * after its frame has run, and waiting and shutdown rely on that order.
 */
#include "desktop/dispatcher.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quillmark::desktop {

void CommandTable::add(CommandRow row) {
  // The name is copied because both the map key and the row need it: Frame builds its error texts
  // from row.name. On a duplicate the first row stays in the map.
  std::string name = row.name;
  auto [it, inserted] = rows_.emplace(std::move(name), std::move(row));
  if (!inserted) throw std::logic_error("command " + it->first + " is registered twice");
}

void CommandTable::at_start(std::function<void(Registry&)> install) { start_.push_back(std::move(install)); }

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  // Map nodes do not move, so this pointer stays valid while a posted task holds it.
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<const CommandRow*> CommandTable::rows() const {
  std::vector<const CommandRow*> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(&row);
  return out;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// The asynchronous runtime: a small thread pool, created by the first task. Tasks are
// counted so that hosts and tests can wait for every answer before tearing down.
struct Dispatcher::Pool {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  std::unique_ptr<boost::asio::thread_pool> threads;
};

Dispatcher::Dispatcher(App& app, const CommandTable& table)
    : app_(app), table_(table), pool_(std::make_unique<Pool>()) {
  for (const auto& install : table_.start_values()) install(app_.values());
}

Dispatcher::~Dispatcher() {
  wait_for_tasks();
  // The count reaches zero while the last task still holds the mutex, so the threads are joined
  // before the Pool is destroyed.
  if (pool_->threads) pool_->threads->join();
}

bool Dispatcher::dispatch(Request&& request) {
  // The lookup comes before any move, so after false the caller still owns an intact request and
  // handle() can answer through it.
  const CommandRow* row = table_.find(request.command());
  if (!row) return false;
  if (row->runs == Runs::Main) {
    Frame::run(app_, *row, std::move(request));
    return true;
  }
  {
    std::lock_guard lock(pool_->mutex);
    if (!pool_->threads) pool_->threads = std::make_unique<boost::asio::thread_pool>(4);
    // Counted before posting, so wait_for_tasks() also waits for a task that is queued but not yet
    // started.
    ++pool_->running;
  }
  boost::asio::post(*pool_->threads, [this, row, req = std::make_shared<Request>(std::move(request))]() mutable {
    Frame::run(app_, *row, std::move(*req));
    std::lock_guard lock(pool_->mutex);
    if (--pool_->running == 0) pool_->idle.notify_all();
  });
  return true;
}

void Dispatcher::handle(Request request) {
  if (!dispatch(std::move(request))) request.reply().error(not_found_text(request.command()));
}

void Dispatcher::wait_for_tasks() {
  std::unique_lock lock(pool_->mutex);
  pool_->idle.wait(lock, [&] { return pool_->running == 0; });
}

}  // namespace quillmark::desktop
