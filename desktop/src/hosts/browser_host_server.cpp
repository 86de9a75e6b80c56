// The only translation unit that sees Beast and Asio.
#include "desktop/hosts/browser_host_server.h"

#include <fcntl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace quillmark::desktop::browser_host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A program started again by exec() must not inherit our sockets: a listening socket
// nobody accepts on would leave the old port hanging instead of refusing.
void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

HttpReply plain(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(text)};
}

// The read size once a request's body is let in.
constexpr std::size_t kBodyReadBlock = 256 * 1024;

}  // namespace

std::string HttpHead::field(std::string_view name) const {
  for (const auto& [n, v] : fields)
    if (same_name(n, name)) return v;
  return {};
}

// What every connection shares with the server. The I/O context itself is the server's:
// destroying it destroys every waiting handler and with them the connections they hold,
// so whoever else holds a connection (a command still running, an event subscriber) must
// have let go before the server is destroyed.
struct Shared {
  Limits limits;
  Routes routes;
  std::mutex mutex;  // guards the two below
  std::list<std::weak_ptr<Connection>> awaiting_header;  // oldest first
  std::size_t open = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)), keep_alive_(stream_.get_executor()) {}

  ~Connection() {
    std::lock_guard lock(shared_->mutex);
    if (waiting_) shared_->awaiting_header.erase(waiting_at_);
    --shared_->open;
  }

  // Io thread, right after accept(); the caller has counted the connection as open.
  void start() {
    {
      std::lock_guard lock(shared_->mutex);
      waiting_at_ = shared_->awaiting_header.insert(shared_->awaiting_header.end(), weak_from_this());
      waiting_ = true;
    }
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.max_header));
    // The body's length is judged once the header has been checked (a refusal comes
    // first); the cap then applies to every framing.
    parser_->body_limit(boost::none);
    header_deadline_ = Clock::now() + std::chrono::seconds(shared_->limits.header_seconds);
    read();
  }

  // Io thread: drops the connection (to make room for a newer one).
  void drop() {
    error_code ignored;
    stream_.socket().close(ignored);
  }

  // Any thread.
  void post_reply(HttpReply reply) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), reply = std::move(reply)]() mutable {
      self->send(std::move(reply), false);
    });
  }

  void post_open_stream(HttpFields fields, std::function<void()> on_close) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), fields = std::move(fields), on_close = std::move(on_close)]() mutable {
                 self->open_stream(std::move(fields), std::move(on_close));
               });
  }
  void post_chunk(std::string chunk) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), chunk = std::move(chunk)]() mutable { self->queue_chunk(std::move(chunk)); });
  }
  void post_close_stream() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->end_stream(); });
  }

  // Replies in chunks: the writer's side, on the command's thread.
  void post_open_reply(HttpFields fields) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), fields = std::move(fields)]() mutable {
      self->open_stream(std::move(fields), {}, true);
    });
  }
  bool send_reply_chunk(std::string chunk) {
    if (chunk.empty()) return true;
    {
      std::unique_lock lock(room_mutex_);
      // A reader that takes nothing for the write limit is gone (the I/O side closes it too).
      bool room = room_.wait_for(lock, std::chrono::seconds(shared_->limits.write_stall_seconds + 1), [&] {
        return reader_gone_ || in_flight_ <= shared_->limits.max_reply_backlog;
      });
      if (!room || reader_gone_) return false;
      in_flight_ += chunk.size();
    }
    post_chunk(std::move(chunk));
    return true;
  }
  void post_finish_reply(std::string last) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), last = std::move(last)]() mutable {
      self->queue_chunk(std::move(last));
      self->reply_done_ = true;
      self->queue_raw("0\r\n\r\n");
    });
  }

 private:
  void leave_waiting() {
    std::lock_guard lock(shared_->mutex);
    if (waiting_) shared_->awaiting_header.erase(waiting_at_);
    waiting_ = false;
  }

  void read() {
    auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(shared_->limits.idle_seconds));
    if (!header_done_) {
      auto left = header_deadline_ - Clock::now();
      if (left <= Clock::duration::zero()) return drop();
      wait = std::min(wait, left);
    }
    stream_.expires_after(wait);
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ec == http::error::body_limit) return send(plain(413, "The request is too large"), true);
    if (ec) {
      leave_waiting();
      // A malformed header gets a word of why; a slow, silent or oversized one does not.
      bool malformed = ec.category() == make_error_code(http::error::bad_target).category() &&
                       ec != http::error::header_limit &&
                       ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (malformed && !header_done_) return send(plain(400, "Bad request"), true);
      return drop();
    }
    if (!header_done_ && parser_->is_header_done()) {
      header_done_ = true;
      leave_waiting();
      fill_head();
      if (auto refusal = shared_->routes.check(head_)) return send(std::move(*refusal), true);
      if (head_.content_length && *head_.content_length > shared_->limits.max_body)
        return send(plain(413, "The request is too large"), true);
      parser_->body_limit(shared_->limits.max_body);
      // Until now the buffer holds a few hundred bytes, which keeps a waiting connection
      // cheap; a body read through it would take as many system calls per few hundred
      // bytes (tens of thousands for an import file). The header has been accepted, so
      // the body is read in large blocks.
      if (head_.has_body) buffer_.reserve(kBodyReadBlock);
    }
    if (parser_->is_done()) {
      stream_.expires_never();
      shared_->routes.handle(head_, std::move(parser_->get().body()), Responder(shared_from_this()));
      return;
    }
    read();
  }

  void fill_head() {
    const auto& req = parser_->get();
    head_.method = std::string(req.method_string());
    std::string_view target = req.target();
    auto q = target.find('?');
    head_.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) head_.query = std::string(target.substr(q + 1));
    for (const auto& f : req) head_.fields.emplace_back(std::string(f.name_string()), std::string(f.value()));
    if (auto length = parser_->content_length()) head_.content_length = *length;
    head_.has_body = parser_->chunked() || (head_.content_length && *head_.content_length > 0);
  }

  // One answer, then the connection closes. `unread` when the request's body may still be
  // on its way: the connection then lingers briefly, discarding, so the client reads the
  // answer rather than a reset.
  void send(HttpReply reply, bool unread) {
    if (answered_ || streaming_) return;
    answered_ = true;
    unread_ = unread;
    response_.emplace(static_cast<http::status>(reply.status), 11);
    for (auto& [name, value] : reply.fields) response_->insert(name, value);
    response_->body() = std::move(reply.body);
    response_->keep_alive(false);
    response_->prepare_payload();
    serializer_.emplace(*response_);
    write_some();
  }

  void write_some() {
    stream_.expires_after(std::chrono::seconds(shared_->limits.write_stall_seconds));
    http::async_write_some(stream_, *serializer_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->drop();
      if (!self->serializer_->is_done()) return self->write_some();
      self->finish();
    });
  }

  void finish() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (!unread_) return drop();
    linger_until_ = Clock::now() + std::chrono::seconds(1);
    discard();
  }

  void discard() {
    constexpr std::size_t kLingerBytes = 1 << 20;
    auto left = linger_until_ - Clock::now();
    if (left <= Clock::duration::zero() || discarded_ > kLingerBytes) return drop();
    buffer_.clear();
    stream_.expires_after(left);
    stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return self->drop();
      self->discarded_ += n;
      self->discard();
    });
  }

  // Event streams: chunked, written from a queue, watched for the reader's close.
  // `reply`: a reply in chunks rather than an event stream: never cut for its backlog (its
  // writer waits instead), no keep-alive chunks, and it ends after its last chunk.
  void open_stream(HttpFields fields, std::function<void()> on_close, bool reply = false) {
    if (answered_ || !stream_.socket().is_open()) {
      if (reply) reader_left();
      if (on_close) on_close();
      return;
    }
    answered_ = streaming_ = true;
    reply_stream_ = reply;
    on_close_ = std::move(on_close);
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (auto& [name, value] : fields) head += name + ": " + value + "\r\n";
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    queue_raw(std::move(head));
    // A reader that closes (or sends anything) ends the stream.
    buffer_.clear();
    stream_.socket().async_read_some(buffer_.prepare(512),
                                     [self = shared_from_this()](error_code, std::size_t) { self->end_stream(); });
    if (!reply) tick();
  }

  void tick() {
    keep_alive_.expires_after(std::chrono::seconds(shared_->limits.keep_alive_seconds));
    keep_alive_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->stream_ended_) return;
      if (Clock::now() - self->last_sent_ >= std::chrono::seconds(self->shared_->limits.keep_alive_seconds))
        self->queue_chunk(self->shared_->limits.keep_alive_chunk);
      self->tick();
    });
  }

  void queue_chunk(std::string data) {
    if (!streaming_ || stream_ended_ || data.empty()) return;
    char size[20];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::size_t credit = reply_stream_ ? data.size() : 0;
    if (reply_stream_) {
      // A chunk of a reply is written as its size line, itself and its line end, without
      // copying the chunk into one text with them.
      queue_raw(std::string(size, static_cast<std::size_t>(n)));
      queue_raw(std::move(data), credit);
      queue_raw("\r\n");
      return;
    }
    queue_raw(std::string(size, static_cast<std::size_t>(n)) + data + "\r\n");
  }

  // `credit`: the bytes of a reply's chunk its writer counted as on their way.
  void queue_raw(std::string data, std::size_t credit = 0) {
    if (stream_ended_) return;
    backlog_ += data.size();
    if (!reply_stream_ && backlog_ > shared_->limits.max_stream_backlog) return end_stream();
    outbox_.push_back({std::move(data), credit});
    last_sent_ = Clock::now();
    pump();
  }

  void pump() {
    if (writing_ || stream_ended_) return;
    if (outbox_.empty()) {
      if (reply_done_) {
        // The whole reply is out: close as any other answer does.
        stream_ended_ = true;
        reader_left();
        finish();
      }
      return;
    }
    writing_ = true;
    auto written = [self = shared_from_this()](error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->end_stream();
      if (self->reply_stream_) self->stream_.expires_never();
      self->backlog_ -= self->outbox_.front().data.size();
      if (std::size_t credit = self->outbox_.front().credit) {
        std::lock_guard lock(self->room_mutex_);
        self->in_flight_ -= credit;
        self->room_.notify_all();
      }
      self->outbox_.pop_front();
      self->pump();
    };
    if (reply_stream_) {
      // A reader that stops reading a reply for too long loses it, and its writer is let go.
      stream_.expires_after(std::chrono::seconds(shared_->limits.write_stall_seconds));
      asio::async_write(stream_, asio::buffer(outbox_.front().data), std::move(written));
    } else {
      asio::async_write(stream_.socket(), asio::buffer(outbox_.front().data), std::move(written));
    }
  }

  void end_stream() {
    if (stream_ended_) return;
    stream_ended_ = true;
    keep_alive_.cancel();
    drop();
    reader_left();
    if (auto done = std::move(on_close_)) done();
  }

  // The writer of a reply in chunks stops waiting: the reply is out or will never be.
  void reader_left() {
    std::lock_guard lock(room_mutex_);
    reader_gone_ = true;
    room_.notify_all();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpHead head_;
  Clock::time_point header_deadline_;
  bool header_done_ = false;
  bool waiting_ = false;
  std::list<std::weak_ptr<Connection>>::iterator waiting_at_;

  bool answered_ = false;
  bool unread_ = false;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::response_serializer<http::string_body>> serializer_;
  Clock::time_point linger_until_;
  std::size_t discarded_ = 0;

  bool streaming_ = false;
  bool stream_ended_ = false;
  bool writing_ = false;
  bool reply_stream_ = false;
  bool reply_done_ = false;  // the reply's last chunk is queued
  struct Outgoing {
    std::string data;
    std::size_t credit = 0;
  };
  std::deque<Outgoing> outbox_;
  // Shared with the writer of a reply in chunks.
  std::mutex room_mutex_;
  std::condition_variable room_;
  std::size_t in_flight_ = 0;
  bool reader_gone_ = false;
  std::size_t backlog_ = 0;
  Clock::time_point last_sent_;
  asio::steady_timer keep_alive_;
  std::function<void()> on_close_;
};

void Responder::reply(HttpReply reply) const { connection_->post_reply(std::move(reply)); }

std::shared_ptr<Responder::Stream> Responder::open_stream(HttpFields fields, std::function<void()> on_close) const {
  connection_->post_open_stream(std::move(fields), std::move(on_close));
  return std::make_shared<Stream>(connection_);
}

std::shared_ptr<Responder::ReplyStream> Responder::open_reply(HttpFields fields) const {
  connection_->post_open_reply(std::move(fields));
  return std::make_shared<ReplyStream>(connection_);
}

void Responder::Stream::send(std::string chunk) const { connection_->post_chunk(std::move(chunk)); }
bool Responder::ReplyStream::send(std::string chunk) const { return connection_->send_reply_chunk(std::move(chunk)); }
void Responder::ReplyStream::finish(std::string last) const { connection_->post_finish_reply(std::move(last)); }
void Responder::ReplyStream::abort() const { connection_->post_close_stream(); }
void Responder::Stream::close() const { connection_->post_close_stream(); }

struct Server::Impl {
  asio::io_context io{1};
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  std::thread thread;
  int port = 0;

  void accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or the like: try again shortly rather than spin.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](error_code e) {
          if (!e) accept();
        });
        return;
      }
      close_on_exec(socket.native_handle());
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::shared_ptr<Connection> evict;
      {
        std::lock_guard lock(shared->mutex);
        if (shared->open >= shared->limits.max_connections) {
          while (!shared->awaiting_header.empty() && !evict) {
            evict = shared->awaiting_header.front().lock();
            shared->awaiting_header.pop_front();
          }
        }
        ++shared->open;
      }
      // Dropping the oldest unfinished header keeps a flood of idle connections from
      // shutting out the page; with none to drop, the newcomer is turned away instead.
      if (evict) evict->drop();
      auto connection = std::make_shared<Connection>(std::move(socket), shared);
      bool full;
      {
        std::lock_guard lock(shared->mutex);
        full = shared->open > shared->limits.max_connections && !evict;
      }
      if (!full) connection->start();
      accept();
    });
  }
};

Server::Server(int port, Limits limits, Routes routes) : impl_(std::make_unique<Impl>()) {
  impl_->shared->limits = std::move(limits);
  impl_->shared->routes = std::move(routes);
  error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec) close_on_exec(impl_->acceptor.native_handle());
  if (!ec && port != 0) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl_->port = impl_->acceptor.local_endpoint().port();
}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

void Server::start() {
  if (impl_->port == 0 || impl_->thread.joinable()) return;
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void Server::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
  error_code ignored;
  impl_->acceptor.close(ignored);
}

}  // namespace quillmark::desktop::browser_host
