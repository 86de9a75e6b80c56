// The shell's own commands: the workspace settings, the running version, quit, the
// feedback links, revealing an export and the data folder, the feedback message, the
// backdrop image picker, and the update check and install.
#include <boost/json.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "desktop/config.h"
#include "desktop/dispatcher.h"
#include "desktop/feedback.h"
#include "core/json.h"
#include "desktop/network_settings.h"
#include "desktop/open_with_system.h"
#include "core/settings.h"
#include "desktop/updates.h"
#include "core/error.h"
#include "core/files.h"

namespace quillmark::desktop::commands {

namespace {

namespace fs = std::filesystem;


// ---- Workspace settings ----------------------------------------------------------------

// Thin on purpose: keys and values pass through unchanged; the settings table's own rules
// (a key of 1 to 200 bytes) are the only check.
Answer get_user_settings(Call& call) {
  auto settings = core::load_settings(call.state().db());
  if (!settings) return Answer::error(settings.error());
  return Answer::value(boost::json::value(std::move(*settings)));
}

Answer save_user_setting(Call& call) {
  auto saved = core::save_setting(call.state().db(), call.text("key"), call.json("value"));
  if (!saved) return Answer::error(saved.error());
  return Answer::success();
}

// ---- Quit ------------------------------------------------------------------------------

Answer quit_app(Call& call) {
  // Every change was committed by its own command: nothing is written at exit.
  if (!call.shell().request_exit(0)) std::exit(0);
  return Answer::null();
}

// ---- Feedback links --------------------------------------------------------------------

// The fixed links the feedback dialog and the start-failure page open.
std::optional<std::string> feedback_link(std::string_view target) {
  const std::string email(config::support_email());
  const std::string site(config::website_url());
  if (target == "mail") return "mailto:" + email + "?subject=Quillmark%20feedback";
  if (target == "gmail") return "https://mail.google.com/mail/?view=cm&fs=1&to=" + email + "&su=Quillmark%20feedback";
  if (target == "outlook")
    return "https://outlook.live.com/mail/0/deeplink/compose?to=" + email + "&subject=Quillmark%20feedback";
  if (target == "migration") return "mailto:" + email + "?subject=Quillmark%20data%20update%20failed";
  if (target == "terms") return site + "/terms";
  if (target == "privacy") return site + "/privacy";
  if (target == "support") return "mailto:" + email + "?subject=Quillmark%20support";
  return std::nullopt;
}

Answer open_feedback(Call& call) {
  auto link = feedback_link(call.text("target"));
  if (!link) return Answer::error("Unknown feedback link");
  if (auto opened = open_with_system(call.shell(), *link); !opened) return Answer::error(opened.error());
  return Answer::null();
}

// ---- Folders ---------------------------------------------------------------------------

constexpr std::string_view kOnlyDownloads = "Only files saved to Downloads can be shown";

// Reveals a file that an export saved: a regular file (a link to one counts) whose folder,
// resolved, is the Downloads folder, resolved. A relative or "~" path is not a saved file.
Answer show_in_folder(Call& call) {
  auto downloads = call.shell().downloads_dir();
  if (!downloads) return Answer::error("The Downloads folder could not be found");
  const fs::path path(call.text("path"));
  struct stat st;
  if (!path.is_absolute() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Answer::error(std::string(kOnlyDownloads));
  std::error_code ec1, ec2;
  fs::path parent = fs::canonical(path.parent_path(), ec1);
  fs::path folder = fs::canonical(*downloads, ec2);
  if (ec1 || ec2 || parent != folder) return Answer::error(std::string(kOnlyDownloads));
  if (auto shown = call.shell().reveal(path); !shown)
    return Answer::error("The folder could not be opened: " + shown.error());
  return Answer::success();
}

Answer show_data_folder(Call& call) {
  auto dir = call.shell().data_dir();
  if (!dir) return Answer::error("The data folder could not be found");
  if (auto opened = open_with_system(call.shell(), dir->string()); !opened)
    return Answer::error("The folder could not be opened: " + opened.error());
  return Answer::success();
}

// ---- Feedback message ------------------------------------------------------------------

Answer send_feedback(Call& call) {
  auto sent = feedback::send(network::feedback_settings(), feedback::this_computer(config::kAppIdentifier),
                             call.text("email"), call.text("message"));
  if (!sent) return Answer::error(sent.error());
  return Answer::null();
}

// ---- Backdrop image --------------------------------------------------------------------

constexpr std::uintmax_t kMaxBackdropBytes = 41'943'040;  // 40 MiB

Answer pick_backdrop_image(Call& call) {
  auto chosen = call.shell().pick_file("Choose a background image",
                                       {{"Images", {"png", "jpg", "jpeg", "webp", "gif"}}});
  if (!chosen) return Answer::error(chosen.error());
  if (!*chosen) return Answer::bytes({});  // cancelled
  // The text advises 30 MB; the limit itself is 40 MiB.
  auto bytes = core::read_limited(**chosen, kMaxBackdropBytes);
  if (!bytes && bytes.error().too_large) return Answer::error("That image is too large. Try one under 30 MB.");
  if (!bytes) return Answer::error("That image could not be read: " + core::os_error_text(bytes.error().os_error));
  return Answer::bytes(std::move(*bytes));
}

// ---- Updates ---------------------------------------------------------------------------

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

void register_shell(CommandTable& table) {
  auto row = [&](std::string name, std::vector<ArgSpec> args, Runs runs, StateUse state, Body body) {
    table.add({.name = std::move(name), .args = std::move(args), .runs = runs, .state = state,
               .owner = Owner::Shell, .body = std::move(body)});
  };
  row("get_user_settings", {}, Runs::Main, StateUse::Lock, get_user_settings);
  row("save_user_setting", {{"key", ArgKind::Text}, {"value", ArgKind::Json}}, Runs::Main, StateUse::Lock,
      save_user_setting);
  row("show_in_folder", {{"path", ArgKind::Text}}, Runs::Main, StateUse::None, show_in_folder);
  row("show_data_folder", {}, Runs::Main, StateUse::None, show_data_folder);
  row("open_feedback", {{"target", ArgKind::Text}}, Runs::Main, StateUse::None, open_feedback);
  row("send_feedback", {{"email", ArgKind::Text}, {"message", ArgKind::Text}}, Runs::Task, StateUse::Read,
      send_feedback);
  row("pick_backdrop_image", {}, Runs::Task, StateUse::None, pick_backdrop_image);
  row("app_version", {}, Runs::Main, StateUse::None,
      [](Call&) { return Answer::string(config::kVersionText); });
  row("quit_app", {}, Runs::Main, StateUse::None, quit_app);
  row("check_update", {}, Runs::Task, StateUse::Updater, check_update);
  row("install_update", {}, Runs::Task, StateUse::Updater, install_update);
  // The found update waits here between check_update and install_update.
  table.at_start([](Registry& values) { values.emplace<updates::Pending>(); });
}

}  // namespace quillmark::desktop::commands
