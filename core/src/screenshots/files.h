// The two files of each trade screenshot in the workspace's `screenshots` folder (the
// image and its small preview), and the image data the page sends: which images are
// accepted, how an upload is decoded, which stored names may be touched, and writing and
// removing the files. The rows that list them are core/screenshots/store.h's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core::screenshots {

// An image format accepted for screenshots, recognised by its first bytes only.
struct ImageKind {
  std::string_view mime;       // "image/png", "image/jpeg", "image/webp"
  std::string_view extension;  // "png", "jpg", "webp"
  bool operator==(const ImageKind&) const = default;
};

// The kind of `bytes`: PNG (the 8-byte signature), JPEG (FF D8 FF) or WebP ("RIFF", any
// four bytes, "WEBP"), tested in that order; nothing for anything else.
std::optional<ImageKind> image_kind(std::string_view bytes);

// Succeeds when `name` may be used as a file name directly inside the screenshots
// folder: not empty, not ".", no "..", and only ASCII letters, digits, "-" and ".".
// Otherwise "Invalid screenshot file". Every name the store makes passes; names read
// from a restored backup must be checked before they are joined to the folder.
Status check_screenshot_name(std::string_view name);

// Whether `name` has the form the store gives the files it writes: a lower-case UUID, then
// ".{ext}" for an image or ".thumb.{ext}" for its preview (ext one of the image kinds'
// extensions), or the ".partial" / ".thumb.partial" name either is written through.
bool is_store_file_name(std::string_view name);

// Deletes the files of these names from `folder`, in order. A name the check above
// refuses is skipped, and so is anything that is not a file (a folder of that name stays);
// a file that is already gone or cannot be deleted is passed over. Never fails. Callers
// pass each deleted row's image and preview names after their transaction has committed.
void remove_screenshot_files(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Writes `bytes` to `target` through "{target stem}.partial" beside it (the extension of
// the target replaced, or ".partial" added to a name without one), renamed over the target
// in one step, so no reader meets a half-written image under its final name. The temporary
// file is removed again when a step fails. Io kind on failure.
Status write_screenshot_file(const std::filesystem::path& target, std::string_view bytes);

// The bytes of an image the page sends: a data URL ("data:...;base64,..." - everything up
// to the first ";base64," is dropped) or bare Base64 text, trimmed of white space, decoded
// as strict standard Base64. "The image data could not be read" when it does not decode.
Result<std::string> decode_data_url(std::string_view text);

// "data:{mime};base64,{standard Base64 of bytes}".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace quillmark::core::screenshots
