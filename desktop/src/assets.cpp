/*
 * Answers requests for the embedded page from the table of packed files. A request loses its query
 * and fragment, is turned into a table key and found by binary search, and then its Brotli stream
 * is unpacked and given a content type. HTML answers also carry a content security policy. Nothing
 * is cached, so each request decompresses its file again.
 */
#include "desktop/assets.h"
#include "core/text.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillmark::desktop {

const PackedAsset* find_asset(std::string_view path) {
  std::string key;
  if (path.empty() || path == "/") {
    key = "/index.html";
  } else if (path.front() != '/') {
    key = "/" + std::string(path);
  } else {
    key = std::string(path);
  }
  // The binary search needs the table sorted by path in the same byte order as `<` on strings. An
  // entry out of order could be missed although it is packed.
  auto table = packed_assets();
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const PackedAsset& a, const std::string& k) { return a.path < k; });
  // lower_bound gives the first path not less than the key, which may be a different file, hence
  // the equality test.
  if (it == table.end() || it->path != key) return nullptr;
  return &*it;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".md", "text/markdown; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
  }};
  // Only the last segment counts, so a dot in a folder name is not taken for an extension:
  // "/v1.2/LICENSE" has none and gets as far as the licence test.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = core::text::ascii_lower(name.substr(dot));
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  // Licence files without an extension are plain text.
  if (name == "LICENSE" || name == "LICENCE") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t avail_in = compressed.size();
  // This starting value only lets the loop run its first pass.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<std::uint8_t, 64 * 1024> buffer;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    // The decoder moves next_in and avail_in forward itself, so they live outside the loop, while
    // the output pair starts afresh on the buffer each pass. A truncated stream ends the loop by
    // asking for more input.
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Success alone is not enough: bytes left after the end of the stream also make the result
  // empty.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<std::string> packed_file(std::string_view path) {
  const PackedAsset* asset = find_asset(path);
  if (!asset) return std::nullopt;
  return brotli_decompress(asset->compressed);
}

std::optional<ServedAsset> serve_asset(std::string_view path, const config::PolicyOrigins& origins) {
  // Without "?" or "#" the search gives npos and the path stays whole. "/?x=1" becomes "/", which
  // find_asset maps to the index page.
  path = path.substr(0, path.find_first_of("?#"));
  const PackedAsset* asset = find_asset(path);
  if (!asset) return std::nullopt;
  auto body = brotli_decompress(asset->compressed);
  if (!body) return std::nullopt;
  // The type and the policy go by the table's path, not the requested one: "/" has no extension,
  // but its entry "/index.html" does.
  ServedAsset out{std::move(*body), std::string(content_type_for(asset->path)), std::nullopt};
  if (asset->path.ends_with(".html")) out.content_security_policy = config::content_security_policy(origins);
  return out;
}

}  // namespace quillmark::desktop
