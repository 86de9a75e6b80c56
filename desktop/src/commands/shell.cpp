// The shell's own small commands: the running version, quit, the feedback links, and
// revealing an export or the data folder. None touches the state, so all of them keep
// answering after a failed start.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config.h"
#include "desktop/dispatcher.h"
#include "desktop/open_with_system.h"

namespace quillmark::desktop::commands {

namespace {

namespace fs = std::filesystem;

Answer quit_app(Call& call) {
  // Every change was committed by its own command: nothing is written at exit.
  if (!call.shell().request_exit(0)) std::exit(0);
  return Answer::null();
}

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

constexpr std::string_view kOnlyDownloads = "Only files saved to Downloads can be shown";

// The components of a path as written: a leading "/" is one component of its own, empty
// components (repeated or trailing separators) are dropped, and "." and ".." stay as they
// are, so a folder reached through them, or through a link, never equals Downloads.
std::vector<std::string_view> written_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.emplace_back("/");
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Reveals a file that an export saved: a regular file (a link to one counts) whose folder,
// as written, is the Downloads folder.
Answer show_in_folder(Call& call) {
  auto downloads = call.shell().downloads_dir();
  if (!downloads) return Answer::error("The Downloads folder could not be found");
  const std::string path(call.text("path"));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Answer::error(std::string(kOnlyDownloads));
  auto parts = written_components(path);
  // The last component is the file; what stands before it is its folder.
  if (parts.size() < 2) return Answer::error(std::string(kOnlyDownloads));
  parts.pop_back();
  if (parts != written_components(downloads->native())) return Answer::error(std::string(kOnlyDownloads));
  if (auto shown = call.shell().reveal(fs::path(path)); !shown)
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

}  // namespace

void register_shell(CommandTable& table) {
  auto row = [&](std::string name, std::vector<ArgSpec> args, Body body) {
    table.add({.name = std::move(name), .args = std::move(args), .runs = Runs::Main, .state = StateUse::None,
               .owner = Owner::Shell, .body = std::move(body)});
  };
  row("show_in_folder", {{"path", ArgKind::Text}}, show_in_folder);
  row("show_data_folder", {}, show_data_folder);
  row("open_feedback", {{"target", ArgKind::Text}}, open_feedback);
  row("app_version", {}, [](Call&) { return Answer::string(config::kVersionText); });
  row("quit_app", {}, quit_app);
}

}  // namespace quillmark::desktop::commands
