/*
 * Recognises image data by its leading bytes, tests file names by their characters, and moves
 * image bytes between Base64 text and disk. Writing goes through a temporary file that is flushed
 * and then renamed, so the target changes in one step. Removal applies the name check itself,
 * while writing takes its target path as given. The functions share no state.
 */
#include "core/screenshots/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/text.h"

namespace quillmark::core::screenshots {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr ImageKind kPng{"image/png", "png"};
constexpr ImageKind kJpeg{"image/jpeg", "jpg"};
constexpr ImageKind kWebp{"image/webp", "webp"};

bool name_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::optional<ImageKind> image_kind(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return kPng;
  if (bytes.starts_with("\xff\xd8\xff")) return kJpeg;
  // The length test comes first because substr throws when its start lies past the end; bytes 4 to
  // 7 are left unchecked.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return kWebp;
  return std::nullopt;
}

bool is_store_file_name(std::string_view name) {
  constexpr std::size_t kIdLength = 36;
  if (name.size() <= kIdLength) return false;
  for (std::size_t i = 0; i < kIdLength; ++i) {
    char c = name[i];
    bool ok = (i == 8 || i == 13 || i == 18 || i == 23) ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!ok) return false;
  }
  std::string_view rest = name.substr(kIdLength);
  // Dropping six characters keeps the second dot, so ".thumb.png" becomes ".png" and both forms go
  // through the same extension test.
  if (rest.starts_with(".thumb.")) rest.remove_prefix(6);
  if (!rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  if (rest == "partial") return true;
  for (const ImageKind& kind : {kPng, kJpeg, kWebp})
    if (rest == kind.extension) return true;
  return false;
}

Status check_screenshot_name(std::string_view name) {
  bool ok = !name.empty() && name != "." && name.find("..") == std::string_view::npos;
  for (char c : name) ok = ok && name_char_ok(c);
  if (!ok) return invalid("Invalid screenshot file");
  return {};
}

void remove_screenshot_files(const fs::path& folder, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (!check_screenshot_name(name)) continue;
    // unlink never removes a folder, and removes a link itself rather than its target.
    (void)::unlink((folder / name).c_str());
  }
}

Status write_screenshot_file(const fs::path& target, std::string_view bytes) {
  fs::path partial = target;
  partial.replace_extension("partial");
  // O_TRUNC clears what an interrupted write left behind, and O_NOFOLLOW makes the open fail when
  // the temporary name is a symbolic link.
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::os(errno));
  bool written = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // Saved now because close may overwrite errno; the first failure is the one reported.
  int e = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    e = errno;
  }
  if (!written) {
    ::unlink(partial.c_str());
    return fail(CoreError::os(e));
  }
  if (auto moved = rename_durably(partial, target); !moved) {
    ::unlink(partial.c_str());
    return moved;
  }
  return {};
}

Result<std::string> decode_data_url(std::string_view text) {
  constexpr std::string_view kMarker = ";base64,";
  if (text.starts_with("data:")) {
    // Without the marker the text stays whole, and its colon then makes the strict decoding fail.
    if (auto at = text.find(kMarker); at != std::string_view::npos) text.remove_prefix(at + kMarker.size());
  }
  auto bytes = base64_decode(text::trim(text));
  if (!bytes) return invalid("The image data could not be read");
  return std::move(*bytes);
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

}  // namespace quillmark::core::screenshots
