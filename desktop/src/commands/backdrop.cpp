// The backdrop image picker of the appearance settings: the chosen image's bytes, read
// with a size limit.
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "core/error.h"
#include "core/files.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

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

}  // namespace

void register_backdrop(CommandTable& table) {
  table.add({.name = "pick_backdrop_image", .args = {}, .runs = Runs::Task, .state = StateUse::None,
             .owner = Owner::Shell, .body = pick_backdrop_image});
}

}  // namespace quillmark::desktop::commands
