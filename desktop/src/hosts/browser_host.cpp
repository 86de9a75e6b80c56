// quillmark-browser-host --data DIR [--port N]
//
// Serves the packed page and the command dispatcher on 127.0.0.1 so the same page runs in
// an ordinary browser: for the browser tests and for `make run` without a display. It is
// a developer tool, not a second product.
//
// Its first line on standard output is the address to open,
// http://127.0.0.1:PORT/?token=TOKEN. Opening it exchanges the per-run token for an
// HttpOnly, SameSite=Strict cookie and redirects to the page. Every bridge request must
// carry the token (that cookie, or the X-Quillmark-Token header) and the Host
// 127.0.0.1:PORT; a cookie-carried request from a page of another origin is refused too.
//
// Bridge endpoints (used by the script injected into every HTML page):
//   POST /__bridge/invoke/COMMAND   body: JSON arguments, or raw bytes when sent as
//                                   application/octet-stream. Answer header
//                                   X-Quillmark-Reply: json | bytes | error.
//   GET  /__bridge/events           server-sent events, data {"event":..,"payload":..}
//
// Synchronous commands run one at a time, as on the app's main thread.
//
// Under hostile load: the Host and the token are checked as soon as the headers are in,
// before any body is read; bodies are capped at what the largest command needs; a
// connection that stalls while sending is dropped; every connection gets a thread of its
// own from a bounded pool, so slow clients and open event streams (themselves bounded)
// never hold up the page's commands. The start address works once: the first visit
// exchanges its token for the cookie, later visits of that address are refused.
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/assets.h"
#include "desktop/config.h"
#include "desktop/dispatcher.h"
#include "core/json.h"
#include "desktop/shell/headless_shell.h"
#include "core/text.h"

using namespace quillmark::desktop;

namespace {

// The page's bridge (frontend/bridge/browser-host.js) as an inline script. It goes first
// in <head> (or first in the document), so it exists before any page script runs.
const std::string& bridge_tag() {
  static const std::string tag = [] {
    auto file = packed_file("/bridge/browser-host.js");
    return file ? "<script>\n" + *file + "</script>" : std::string();
  }();
  return tag;
}

std::string inject_bridge(std::string html) {
  auto lower = quillmark::core::text::ascii_lower(html);
  auto head = lower.find("<head");
  if (head != std::string::npos) {
    auto end = lower.find('>', head);
    if (end != std::string::npos) return html.insert(end + 1, bridge_tag());
  }
  return bridge_tag() + html;
}

// The commands' turn, as the window's main thread gives it: one command at a time. The
// server's worker that took a request runs it in its turn, so a reply costs no hand-over
// to another thread and back. The main thread waits for the exit.
class MainLoop {
 public:
  // Runs `job` on the calling thread once no other job runs. False, without running it,
  // once the host is stopping.
  bool run_in_turn(const std::function<void()>& job) {
    std::lock_guard turn(turn_);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    job();
    return true;
  }
  void stop(int status) {
    std::lock_guard lock(mutex_);
    if (!stopping_) status_ = status;
    stopping_ = true;
    ready_.notify_all();
  }
  // Waits until stop(); returns the exit status.
  int run() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return stopping_; });
    return status_;
  }

 private:
  std::mutex turn_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool stopping_ = false;
  int status_ = 0;
};

// Event subscribers: one queue per open event stream.
class EventHub {
 public:
  struct Subscriber {
    std::deque<std::string> pending;
  };
  std::shared_ptr<Subscriber> subscribe() {
    std::lock_guard lock(mutex_);
    auto s = std::make_shared<Subscriber>();
    subscribers_.push_back(s);
    return s;
  }
  void unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    subscribers_.remove(s);
  }
  void publish(std::string data) {
    std::lock_guard lock(mutex_);
    for (auto& s : subscribers_) s->pending.push_back(data);
    changed_.notify_all();
  }
  // Waits up to `wait` for pending events of `s`; returns them (empty on time-out or close).
  std::deque<std::string> take(const std::shared_ptr<Subscriber>& s, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return closed_ || !s->pending.empty(); });
    return std::exchange(s->pending, {});
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;
};

// Each connection on a thread of its own, started on demand up to `max` threads (idle
// ones are reused), so a slow client or an open event stream never waits in line in
// front of a command. Connections beyond the bound wait for a free thread.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(std::size_t max) : max_(max) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_.size() < max_) {
      threads_.emplace_back([this] { work(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The largest request a command takes: an import file of up to 50 MB sent as Base64
// inside its JSON arguments, with room to spare.
constexpr std::size_t kMaxBody = 80u << 20;
// Connections served at once, and how many of them may be event streams.
constexpr std::size_t kMaxConnections = 128;
constexpr int kMaxEventStreams = 32;
// A client that sends nothing for this long while its request is due is dropped.
constexpr int kStallSeconds = 5;

bool carries_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  std::string cookies = req.get_header_value("Cookie");
  std::string_view rest(cookies);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return {};
}

int usage() {
  std::cerr << "usage: quillmark-browser-host --data DIR [--port N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data;
  int port = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      data = args[++i];
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      try {
        port = std::stoi(args[++i]);
      } catch (...) {
        return usage();
      }
      if (port < 0 || port > 65535) return usage();
    } else {
      return usage();
    }
  }
  if (data.empty()) return usage();
  if (bridge_tag().empty()) {
    std::cerr << "Unable to start Quillmark: the page bridge is missing from the packed page\n";
    return 101;
  }
  if (sodium_init() < 0) {
    std::cerr << "Unable to start Quillmark: no random source\n";
    return 101;
  }

  httplib::Server server;
  server.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
  server.set_read_timeout(kStallSeconds, 0);
  server.set_write_timeout(kStallSeconds, 0);
  // One request per connection: a refused request's unread body must never be taken for
  // the next request (the library would read it whole looking for a request line).
  server.set_keep_alive_max_count(1);
  server.set_payload_max_length(kMaxBody);
  // A reply goes out at once: without this its body waits for the browser's delayed
  // acknowledgement of the headers, about 40 ms per command on a kept-alive connection.
  server.set_tcp_nodelay(true);
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "Unable to start Quillmark: cannot listen on 127.0.0.1" << (port ? ":" + std::to_string(port) : "")
              << "\n";
    return 101;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(bound);
  const std::string host = "127.0.0.1:" + std::to_string(bound);
  const std::string token = random_token();
  const config::PolicyOrigins policy{origin, origin};

  MainLoop loop;
  EventHub events;
  HeadlessShell shell(data, origin + "/index.html", std::vector<std::string>(argv, argv + argc),
                      HeadlessShell::Hooks{
                          .emit =
                              [&events](std::string_view name, const std::string& payload) {
                                std::string data;
                                quillmark::core::json::Writer w(data);
                                w.begin_object().key("event").string(name).key("payload").raw(payload).end_object();
                                events.publish(std::move(data));
                              },
                          .exit =
                              [&loop](int status) {
                                loop.stop(status);
                                return true;
                              }});
  App app(shell);
  Dispatcher dispatcher(app);
  if (auto setup = setup_app(app); !setup) {
    std::cerr << "Failed to setup app: error encountered during setup hook: " << setup.error() << "\n";
    return 101;
  }

  auto authorized = [&](const httplib::Request& req) {
    std::string header = req.get_header_value("X-Quillmark-Token");
    if (!header.empty()) return header.size() == token.size() && sodium_memcmp(header.data(), token.data(), token.size()) == 0;
    std::string cookie = cookie_value(req, "quillmark_token");
    if (cookie.size() != token.size() || sodium_memcmp(cookie.data(), token.data(), token.size()) != 0) return false;
    std::string from = req.get_header_value("Origin");
    return from.empty() || from == origin;
  };
  auto refuse = [](httplib::Response& res) {
    res.status = 403;
    res.set_content("This request does not carry the browser host's token", "text/plain");
  };
  auto refuse_with = [](httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  };

  // Every request, as soon as its headers are in and before any body is read: the Host
  // must be ours (a page of another site reached through a rebound name is refused), the
  // bridge needs the token, and only a command may carry a body, of bounded size.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != host) return refuse_with(res, 403, "Forbidden");
    bool bridge = req.path.starts_with("/__bridge/");
    if (bridge && !authorized(req))
      return refuse_with(res, 403, "This request does not carry the browser host's token");
    if (carries_body(req)) {
      if (req.method != "POST" || !req.path.starts_with("/__bridge/invoke/"))
        return refuse_with(res, 400, "This request takes no body");
      std::string length = req.get_header_value("Content-Length");
      if (!length.empty()) {
        if (length.find_first_not_of("0123456789") != std::string::npos)
          return refuse_with(res, 400, "Bad Content-Length");
        if (length.size() > 12 || std::stoull(length) > kMaxBody)
          return refuse_with(res, 413, "The request is too large");
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The page the window shows now, as a path on this origin.
  auto current_page = [&]() {
    std::string url = shell.current_url();
    return url.starts_with(origin) ? url.substr(origin.size()) : std::string("/index.html");
  };

  // The printed address is good for one visit: whoever else reads it later (another user
  // looking at the terminal or the process list) cannot use it.
  std::atomic<bool> address_used{false};
  server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::string given = req.get_param_value("token");
    if (!given.empty() || req.has_param("token")) {
      if (given.size() != token.size() || sodium_memcmp(given.data(), token.data(), token.size()) != 0) return refuse(res);
      if (address_used.exchange(true)) {
        res.status = 403;
        res.set_content("This address has already been used; start the browser host again for a new one",
                        "text/plain");
        return;
      }
      res.set_header("Set-Cookie", "quillmark_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    } else if (!authorized(req)) {
      return refuse(res);
    }
    res.set_redirect(current_page(), 302);
  });

  server.Post(R"(/__bridge/invoke/([^/]+))", [&](const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader& read_body) {
    if (!authorized(req)) return refuse(res);
    // Read here, against the cap, whatever the framing (a chunked body has no length to
    // check beforehand).
    std::string body;
    bool too_large = false;
    bool whole = read_body([&](const char* data, std::size_t size) {
      if (body.size() + size > kMaxBody) return !(too_large = true);
      body.append(data, size);
      return true;
    });
    if (!whole) {
      refuse_with(res, too_large ? 413 : 400, too_large ? "The request is too large" : "The request was cut short");
      return;
    }
    std::string command = httplib::detail::decode_url(req.matches[1], false);
    auto promise = std::make_shared<std::promise<ReplyMessage>>();
    auto future = promise->get_future();
    auto sink = [promise](ReplyMessage m) { promise->set_value(std::move(m)); };
    bool raw = req.get_header_value("Content-Type") == "application/octet-stream";
    bool ran = loop.run_in_turn([&] {
      if (raw) {
        dispatcher.handle(Request(command, Bytes(body.begin(), body.end()), sink));
      } else if (auto request = Request::from_json_text(command, body.empty() ? "{}" : body, sink)) {
        dispatcher.handle(std::move(*request));
      }
    });
    ReplyMessage reply;
    try {
      if (!ran) throw std::future_error(std::future_errc::broken_promise);
      reply = future.get();
    } catch (const std::future_error&) {
      res.status = 503;
      res.set_content("Quillmark is shutting down", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    switch (reply.kind) {
      case ReplyMessage::Kind::Json:
        res.set_header("X-Quillmark-Reply", "json");
        res.set_content(reply.text, "application/json");
        break;
      case ReplyMessage::Kind::Bytes:
        res.set_header("X-Quillmark-Reply", "bytes");
        res.set_content(std::string(reply.bytes.begin(), reply.bytes.end()), "application/octet-stream");
        break;
      case ReplyMessage::Kind::Error:
        res.set_header("X-Quillmark-Reply", "error");
        res.set_content(reply.text, "text/plain; charset=utf-8");
        break;
    }
  });

  std::atomic<int> open_streams{0};
  server.Get("/__bridge/events", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return refuse(res);
    // Each open stream keeps a connection thread; past the bound a page gets an error
    // (and retries) rather than starving the commands.
    if (open_streams.fetch_add(1) >= kMaxEventStreams) {
      open_streams.fetch_sub(1);
      res.status = 503;
      res.set_content("Too many open event streams", "text/plain");
      return;
    }
    auto subscriber = events.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&events, subscriber](size_t, httplib::DataSink& sink) {
          if (events.closed()) return false;
          auto batch = events.take(subscriber, std::chrono::seconds(10));
          std::string out = batch.empty() ? ": keep-alive\n\n" : "";
          for (const auto& data : batch) out += "data: " + data + "\n\n";
          return sink.write(out.data(), out.size());
        },
        [&events, &open_streams, subscriber](bool) {
          events.unsubscribe(subscriber);
          open_streams.fetch_sub(1);
        });
  });

  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    auto asset = serve_asset(req.path, policy);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    if (asset->content_security_policy) {
      res.set_header("Content-Security-Policy", *asset->content_security_policy);
      asset->body = inject_bridge(std::move(asset->body));
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(asset->body), asset->content_type);
  });

  std::cout << origin << "/?token=" << token << std::endl;

  std::thread serving([&] { server.listen_after_bind(); });
  int status = loop.run();
  events.close();
  server.stop();
  serving.join();
  dispatcher.wait_for_tasks();
  return status;
}
