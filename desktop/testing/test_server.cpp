/*
 * Serves canned HTTP replies on loopback while the test registers routes and reads back what
 * arrived. The constructor arms the first accept and starts a thread to run the io_context. Each
 * accepted socket then goes to its own thread, which reads a request, logs it, copies the matching
 * route and writes the reply. A mutex guards the routes, the logs and the thread list while the
 * server runs. Shutdown ends accepting before it joins the answering threads.
 */
#include "desktop_testing/test_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace quillmark::desktop::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Connections are accepted on one thread and each answered on a thread of its own, in
// plain blocking calls: one request per connection.
struct TestServer::Impl {
  struct Canned {
    int status = 200;
    std::string body;
    std::string content_type;
    std::vector<std::string> chunks;
    bool chunked = false;
    bool announce_length = true;
  };
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, Canned> routes;
  std::vector<std::string> posted;
  std::vector<std::string> requested;
  std::vector<std::thread> answering;

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      // Closing the acceptor ends the pending accept with an error. Not arming another leaves the
      // context without work, so run() returns and the thread can be joined.
      if (ec) return;
      std::lock_guard lock(mutex);
      answering.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
      // Arms the next accept; without it run() would return after the first connection.
      accept();
    });
  }

  void serve(tcp::socket socket) {
    beast::error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    // Routes ignore the query: "/a?x=1" is looked up and logged as "/a". Without a '?', find gives
    // npos and the whole target is kept.
    std::string path(req.target().substr(0, req.target().find('?')));
    Canned c;
    bool found = false;
    {
      std::lock_guard lock(mutex);
      requested.push_back(path);
      // Logged before the route lookup, so a body posted to an unknown path is recorded even
      // though the answer is 404.
      if (req.method() == http::verb::post) posted.push_back(req.body());
      if (auto it = routes.find(path); it != routes.end()) {
        // Copied so that the slow writes below run without the lock, and a later reply() for this
        // path cannot change an answer under way.
        c = it->second;
        found = true;
      }
    }
    if (!found) c.status = 404;
    if (!c.chunked) {
      http::response<http::string_body> res{static_cast<http::status>(c.status), 11};
      if (found) res.set(http::field::content_type, c.content_type);
      res.body() = c.body;
      res.keep_alive(false);
      res.prepare_payload();
      http::write(socket, res, ec);
    } else {
      std::size_t total = 0;
      // The announced length covers all the chunks: "ab" and "cde" give 5.
      for (auto& s : c.chunks) total += s.size();
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
      head += c.announce_length ? "Content-Length: " + std::to_string(total) + "\r\n\r\n" : "Transfer-Encoding: chunked\r\n\r\n";
      asio::write(socket, asio::buffer(head), ec);
      for (std::size_t i = 0; i < c.chunks.size() && !ec; ++i) {
        // Pauses between chunks but not before the first, so three chunks take at least 240 ms.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(120));
        const std::string& piece = c.chunks[i];
        if (c.announce_length) {
          asio::write(socket, asio::buffer(piece), ec);
        } else if (!piece.empty()) {
          // Empty pieces are skipped because a chunk of size zero would end the body early. The
          // size line is hexadecimal: 26 bytes are announced as "1a".
          char size[20];
          int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          asio::write(socket, asio::buffer(std::string(size, static_cast<std::size_t>(n)) + piece + "\r\n"), ec);
        }
      }
      if (!c.announce_length && !ec) asio::write(socket, asio::buffer(std::string("0\r\n\r\n")), ec);
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }
};

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system pick a free port, so servers can run side by side; the number is read
  // back once the socket is bound.
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol());
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Must come before the thread starts, since run() returns at once when no work is pending.
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestServer::~TestServer() {
  // Posted so that the acceptor is closed on the thread that uses it, not under a running accept.
  asio::post(impl_->io, [this] { impl_->acceptor.close(); });
  impl_->thread.join();
  // Needs no lock: the accepting thread has ended, so the list can no longer grow.
  for (auto& t : impl_->answering) t.join();
}

std::string TestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void TestServer::reply(const std::string& path, int status, std::string body, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  Impl::Canned c;
  c.status = status;
  c.body = std::move(body);
  c.content_type = std::move(content_type);
  // Replaces any earlier reply for the same path; requests already being answered keep their copy.
  impl_->routes[path] = std::move(c);
}

void TestServer::reply_chunks(const std::string& path, std::vector<std::string> chunks, bool announce_length) {
  std::lock_guard lock(impl_->mutex);
  Impl::Canned c;
  c.chunks = std::move(chunks);
  c.chunked = true;
  c.announce_length = announce_length;
  impl_->routes[path] = std::move(c);
}

std::vector<std::string> TestServer::posted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->posted;
}

std::vector<std::string> TestServer::requested() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requested;
}

}  // namespace quillmark::desktop::testing
