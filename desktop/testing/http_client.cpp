/*
 * Sends one request over a new loopback connection and collects the whole reply, with Beast doing
 * the framing and parsing. The GET and POST shorthands fill in a request and pass it to the
 * general call. That call connects, then runs the write and the read one after the other on its
 * own io_context, so it blocks until each has finished or failed.
 */
#include "desktop_testing/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/http/parser.hpp>

namespace quillmark::desktop::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (beast::iequals(n, name)) return v;
  return {};
}

std::optional<HttpResponse> http_request(int port, const HttpRequest& request, std::chrono::milliseconds timeout) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  boost::system::error_code ec;
  // Set once, so the write and the read share one deadline instead of getting the full timeout
  // each.
  stream.expires_after(timeout);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return std::nullopt;
  stream.socket().set_option(asio::ip::tcp::no_delay(true), ec);

  http::request<http::string_body> req{http::string_to_verb(request.method), request.target, 11};
  bool has_host = false;
  for (const auto& [name, value] : request.headers) {
    has_host |= beast::iequals(name, "Host");
    // Inserting rather than setting keeps repeated headers, so a test can send the same name
    // twice.
    req.insert(name, value);
  }
  // The default is added only when the caller gave no Host in any letter case; otherwise the
  // caller's value goes out untouched.
  if (!has_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!request.content_type.empty()) req.set(http::field::content_type, request.content_type);
  req.body() = request.body;
  // Adds the Content-Length. An empty POST still announces length 0, while a GET without a body
  // carries no length.
  if (request.method == "POST" || !request.body.empty()) req.prepare_payload();

  // Synchronous operations ignore the stream's expiry; the asynchronous ones on a private
  // context honour it.
  bool failed = false;
  http::async_write(stream, req, [&](beast::error_code e, std::size_t) { failed = static_cast<bool>(e); });
  io.run();
  if (failed) return std::nullopt;
  // A context that ran out of work stays stopped; without the restart the next run() would return
  // at once, with nothing read and failed still false.
  io.restart();
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body limit so that large downloads can be read whole.
  parser.body_limit(boost::none);
  parser.header_limit(1 << 20);
  http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) { failed = static_cast<bool>(e); });
  io.run();
  if (failed) return std::nullopt;
  HttpResponse out;
  auto& res = parser.get();
  out.status = static_cast<int>(res.result_int());
  for (const auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = std::move(res.body());
  return out;
}

std::optional<HttpResponse> http_get(int port, const std::string& target, HttpHeaders headers) {
  // The braces follow the field order of HttpRequest, so reordering that struct changes what is
  // sent here and in http_post.
  return http_request(port, {"GET", target, std::move(headers), {}, {}});
}

std::optional<HttpResponse> http_post(int port, const std::string& target, HttpHeaders headers, std::string body,
                                      std::string content_type, std::chrono::milliseconds timeout) {
  return http_request(port, {"POST", target, std::move(headers), std::move(body), std::move(content_type)}, timeout);
}

}  // namespace quillmark::desktop::testing
