// The application's two network uses (updates and the feedback message) go through this
// small libcurl layer, loaded on first use. It speaks HTTPS with certificate and host
// checks; plain HTTP is refused unless the caller allows it for loopback addresses, which
// only test builds do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::desktop::http {

struct Policy {
  // Lets http:// through when the host is 127.0.0.1, [::1] or localhost. Only builds with
  // test hooks set this; a release build downloads over HTTPS alone.
  bool allow_loopback_http = false;
  long connect_timeout_seconds = 15;
  // Aborts a transfer that moves fewer than 1 byte per second for this long.
  long stall_timeout_seconds = 60;
};

// Loads the network library (libcurl) if it is not loaded yet. It is loaded on the first
// request, so that starting the app or the command-line tool never waits for it; a failure
// is the text to show (every call below fails the same way then).
std::expected<void, std::string> load();

// True when `url` may be fetched under `policy`: an https URL, or an http URL on a
// loopback host when the policy allows it.
bool url_allowed(std::string_view url, const Policy& policy);

struct Response {
  long status = 0;
  std::string body;
};

// Called once per received chunk, in order of arrival, before the chunk is kept. `total`
// is the Content-Length the server announced, or none. Returning false aborts the transfer.
using ChunkFn = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

// GET `url`, following redirects within the same policy. The body is collected into the
// response (each chunk passes `on_chunk` first, when given). Errors are libcurl's text,
// or a refusal of the URL.
std::expected<Response, std::string> get(std::string_view url, const Policy& policy,
                                         const ChunkFn& on_chunk = {});

// POST `body` as application/json to `url`, without following redirects. A reply body
// longer than `max_body` bytes fails the request.
std::expected<Response, std::string> post_json(std::string_view url, std::string_view body,
                                               std::size_t max_body, const Policy& policy);

}  // namespace quillmark::desktop::http
