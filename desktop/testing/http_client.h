// A plain HTTP/1.1 client for the tests and benches that talk to a loopback server: one
// request per connection, any header the test wants (a foreign Host included).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::desktop::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;  // as sent (not decoded)
  // The first header of that name (case-insensitive), or "".
  std::string header(std::string_view name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  HttpHeaders headers;  // Host defaults to 127.0.0.1:PORT
  std::string body;
  std::string content_type;  // set with the body when not empty
};

// Sends `request` to 127.0.0.1:`port` on a fresh connection and reads the whole answer.
// Nothing when the connection fails, breaks or passes `timeout`.
std::optional<HttpResponse> http_request(int port, const HttpRequest& request,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Shorthands.
std::optional<HttpResponse> http_get(int port, const std::string& target, HttpHeaders headers = {});
std::optional<HttpResponse> http_post(int port, const std::string& target, HttpHeaders headers, std::string body,
                                      std::string content_type,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace quillmark::desktop::testing
