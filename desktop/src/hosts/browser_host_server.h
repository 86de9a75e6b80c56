// The browser host's loopback HTTP server: one I/O thread, asynchronous reads, one request
// per connection. What to answer is left to the host (browser_host.cpp); this part only
// keeps any local process from starving it:
//   - a request's header arrives whole within 10 s and within 16 KiB, or the connection
//     closes; nothing is read past the header until the host has looked at it (Host and
//     token are checked there, before any body byte);
//   - a connection that sends nothing for 5 s closes, while its request is due and after;
//   - a body is read only up to the cap the host sets, whatever its framing;
//   - a waiting connection costs a few hundred bytes and no thread; past a bound on open
//     connections the oldest one still sending its header makes room for the newcomer.
// Beast and Asio are kept inside browser_host_server.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::desktop::browser_host {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// A request's header as it arrived.
struct HttpHead {
  std::string method;
  std::string path;   // the target before any "?"
  std::string query;  // after the "?", without it
  HttpFields fields;
  bool has_body = false;                      // a Content-Length above 0, or chunked
  std::optional<std::uint64_t> content_length;

  // The first field of that name (case-insensitive), or "".
  std::string field(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  HttpFields fields;  // Content-Type among them; the length and Connection are added
  std::string body;
};

class Connection;

// The answer channel of one request whose body has been read: answer once, from any
// thread, or turn the connection into an event stream.
class Responder {
 public:
  explicit Responder(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  void reply(HttpReply reply) const;

  // Sends `fields` with status 200 and keeps the connection open for chunks. Returns the
  // stream's handle; `on_close` runs on the I/O thread once the stream has ended.
  class Stream;
  std::shared_ptr<Stream> open_stream(HttpFields fields, std::function<void()> on_close) const;

  // Sends `fields` with status 200 and then the reply's body in chunks as it is written
  // (a reply of hundreds of megabytes goes out while the rest is still being written).
  class ReplyStream;
  std::shared_ptr<ReplyStream> open_reply(HttpFields fields) const;

 private:
  std::shared_ptr<Connection> connection_;
};

// An open event stream. send() from any thread; a stream whose reader falls far behind
// is closed rather than buffered without end.
class Responder::Stream {
 public:
  explicit Stream(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  void send(std::string chunk) const;
  void close() const;

 private:
  std::shared_ptr<Connection> connection_;
};

// A reply sent in chunks. Called from one thread at a time (the command's); send() waits
// while more than the limit's bytes are on their way to the reader, so the writer never
// runs far ahead of a slow page.
class Responder::ReplyStream {
 public:
  explicit ReplyStream(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  // False once the reader is gone (or stalled past the write limit): the rest is dropped.
  bool send(std::string chunk) const;
  // The last chunk, and the reply's end.
  void finish(std::string last) const;
  // Ends the reply unfinished: the connection closes, so the reader sees a broken reply
  // rather than a whole one.
  void abort() const;

 private:
  std::shared_ptr<Connection> connection_;
};

struct Routes {
  // Called on the I/O thread as soon as a header is complete. A reply refuses the request:
  // it is sent at once and the connection closes, its body unread. Nothing lets the body
  // be read (up to the body cap) and handed to `handle`.
  std::function<std::optional<HttpReply>(const HttpHead&)> check;
  // Called on the I/O thread with the whole body; answers through the responder.
  std::function<void(const HttpHead&, std::string body, Responder)> handle;
};

struct Limits {
  std::size_t max_header = 16 * 1024;
  std::size_t max_body = 80u << 20;
  int header_seconds = 10;
  int idle_seconds = 5;
  // How long a reply's write may wait for its reader: a page busy drawing stops reading a
  // reply of a few hundred megabytes for longer than the idle limit.
  int write_stall_seconds = 120;
  std::size_t max_connections = 8192;
  // Bytes an event stream may have waiting for its reader before it is closed.
  std::size_t max_stream_backlog = 4u << 20;
  // Bytes of a reply sent in chunks that may wait for the reader before its writer waits.
  std::size_t max_reply_backlog = 32u << 20;
  // A stream that sent nothing for this long gets `keep_alive_chunk`.
  int keep_alive_seconds = 10;
  std::string keep_alive_chunk = ": keep-alive\n\n";
};

class Server {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port). Nothing is served before start().
  Server(int port, Limits limits, Routes routes);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port listened on; 0 when it could not listen.
  int port() const;
  // Starts the I/O thread.
  void start();
  // Stops serving and joins the I/O thread. Connections close when the server is
  // destroyed; every Responder and Stream must be let go of before that.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmark::desktop::browser_host
