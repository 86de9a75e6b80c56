// The embedded page: every file of frontend/ (and the vendor files) Brotli-compressed at
// build time by scripts/pack-assets.mjs into a generated table, served decompressed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/config.h"

namespace quillmark::desktop {

// One packed file. `path` begins with "/" ("/index.html", "/vendor/chart.umd.js");
// `compressed` is one Brotli stream. Lives for the whole program.
struct PackedAsset {
  std::string_view path;
  std::string_view compressed;
};

// Every packed file, ordered by path.
std::span<const PackedAsset> packed_assets();

// The packed file at exactly `path`, or nullptr. "" and "/" stand for "/index.html";
// a path without the leading "/" is looked up with it.
const PackedAsset* find_asset(std::string_view path);

// The content type for a path's extension ("text/html; charset=utf-8", "font/woff2",
// ...); "application/octet-stream" for an unknown one.
std::string_view content_type_for(std::string_view path);

// One answer to an asset request.
struct ServedAsset {
  std::string body;  // the file's bytes
  std::string content_type;
  std::optional<std::string> content_security_policy;  // set for .html files only
};

// The asset at `path` (query and fragment ignored) decompressed, with its content type
// and, for .html, the policy for `origins`. Nothing when the path is not in the table or
// the stored stream does not decompress.
std::optional<ServedAsset> serve_asset(std::string_view path, const config::PolicyOrigins& origins);

// The packed file at exactly `path`, decompressed: for the shells' own scripts (the page
// bridges of frontend/bridge/). Nothing when it is not packed or does not decompress.
std::optional<std::string> packed_file(std::string_view path);

// Decompresses one Brotli stream; nothing when it is damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace quillmark::desktop
