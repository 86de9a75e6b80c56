// The backdrop image picker of the appearance settings: the chosen image's bytes, read
// with a size limit.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxBackdropBytes = 41'943'040;  // 40 MiB

Answer pick_backdrop_image(Call& call) {
  auto chosen = call.shell().pick_file("Choose a background image",
                                       {{"Images", {"png", "jpg", "jpeg", "webp", "gif"}}});
  if (!chosen) return Answer::error(chosen.error());
  if (!*chosen) return Answer::bytes({});  // cancelled
  const fs::path& file = **chosen;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return Answer::error("That image could not be read: " + core::os_error_text(errno));
  // The text advises 30 MB; the limit itself is 40 MiB.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxBackdropBytes)
    return Answer::error("That image is too large. Try one under 30 MB.");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Answer::error("That image could not be read: " + core::os_error_text(errno ? errno : EIO));
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    // A file that grew after it was measured is held to the same limit.
    if (bytes.size() > kMaxBackdropBytes) return Answer::error("That image is too large. Try one under 30 MB.");
  }
  if (in.bad()) return Answer::error("That image could not be read: " + core::os_error_text(errno ? errno : EIO));
  return Answer::bytes(std::move(bytes));
}

}  // namespace

void register_backdrop(CommandTable& table) {
  table.add({.name = "pick_backdrop_image", .args = {}, .runs = Runs::Task, .state = StateUse::None,
             .owner = Owner::Shell, .body = pick_backdrop_image});
}

}  // namespace quillmark::desktop::commands
