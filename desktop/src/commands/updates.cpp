// The update check and install. The found update waits in updates::Pending between the
// two; the network work runs on a worker thread and takes no state lock.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "desktop/dispatcher.h"
#include "desktop/services/network_settings.h"
#include "desktop/services/updates.h"

namespace quillmark::desktop::commands {

namespace {

constexpr std::string_view kUpdaterBusy = "The updater is busy";

Answer check_update(Call& call) {
  auto updater = updates::Updater::build(network::update_settings());
  if (!updater) return Answer::error(updater.error());
  auto found = updater->check();
  if (!found) return Answer::error(found.error());
  auto* pending = call.app().values().find<updates::Pending>();
  if (!pending || !pending->put(*found)) return Answer::error(std::string(kUpdaterBusy));
  if (!*found) return Answer::null();
  std::string out;
  core::json::Writer w(out);
  w.begin_object().key("version").string((*found)->version).key("notes");
  if ((*found)->notes) w.string(*(*found)->notes);
  else w.null();
  w.end_object();
  return Answer::json_text(std::move(out));
}

Answer install_update(Call& call) {
  auto* pending = call.app().values().find<updates::Pending>();
  auto taken = pending ? pending->take() : std::nullopt;
  if (!taken) return Answer::error(std::string(kUpdaterBusy));
  // From here the update belongs to this call; any failure needs a new check.
  if (!*taken) return Answer::error("No update to install. Check for updates first.");
  const updates::Update update = std::move(**taken);

  auto updater = updates::Updater::build(network::update_settings());
  // A program that cannot be replaced where it runs is told so before anything is fetched.
  if (auto target = updater ? updater->install_target() : updates::running_executable()) {
    if (auto refused = updates::install_refusal(*target)) return Answer::error(*refused);
  }
  if (!updater) return Answer::error("The update could not be downloaded: " + updater.error());
  Shell& shell = call.shell();
  std::uint64_t downloaded = 0;
  auto bytes = updater->download(update, [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
    downloaded += chunk;
    std::string payload;
    core::json::Writer w(payload);
    w.begin_object().key("downloaded").integer(static_cast<std::int64_t>(downloaded)).key("total");
    if (total) w.integer(static_cast<std::int64_t>(*total));
    else w.null();
    w.end_object();
    shell.emit("update-progress", std::move(payload));
  });
  if (!bytes) return Answer::error("The update could not be downloaded: " + bytes.error());
  auto installed = updater->install(*bytes);
  if (!installed) return Answer::error("The update could not be installed: " + installed.error());
  // A successful restart does not return: the page's call ends with the window. A shell
  // that restarts later from its own loop gets a quiet null.
  auto restarted = shell.restart();
  if (!restarted) return Answer::error("The update was installed, but Quillmark could not restart: " + restarted.error());
  return Answer::null();
}

}  // namespace

void register_updates(CommandTable& table) {
  table.add({.name = "check_update", .args = {}, .runs = Runs::Task, .state = StateUse::Updater,
             .owner = Owner::Shell, .body = check_update});
  table.add({.name = "install_update", .args = {}, .runs = Runs::Task, .state = StateUse::Updater,
             .owner = Owner::Shell, .body = install_update});
  // The found update waits here between check_update and install_update.
  table.at_start([](Registry& values) { values.emplace<updates::Pending>(); });
}

}  // namespace quillmark::desktop::commands
