// quillmark-browser-host --data DIR [--port N]
//
// Serves the packed page and the command dispatcher on 127.0.0.1 so the same page runs in
// an ordinary browser: for the browser tests and for `make run` without a display. It is
// a developer tool, not a second product.
//
// Its first line on standard output is the address to open,
// http://127.0.0.1:PORT/?token=TOKEN. Opening it exchanges the per-run token for an
// HttpOnly, SameSite=Strict cookie named after the port (two hosts open in one browser
// keep a cookie each) and redirects to the page. Every bridge request must carry the
// token (that cookie, or the X-Quillmark-Token header) and the Host 127.0.0.1:PORT; a
// cookie-carried request from a page of another origin is refused too.
//
// Bridge endpoints (used by the script injected into every HTML page):
//   POST /__bridge/invoke/COMMAND   body: JSON arguments, or raw bytes when sent as
//                                   application/octet-stream. Answer header
//                                   X-Quillmark-Reply: json | bytes | error. A
//                                   very large JSON reply (an import preview) comes
//                                   chunked, sent on as the command writes it.
//   GET  /__bridge/events           server-sent events, data {"event":..,"payload":..}
//
// Commands run on the main thread one at a time, as on the window's main thread; the
// connections are served by one I/O thread (browser_host_server.h, which also holds the
// limits that keep slow or hostile local clients from starving the page). Bridge replies
// go uncompressed (this is loopback); assets go as their packed Brotli bytes to a browser
// that accepts them. The start address works once: the first visit exchanges its token
// for the cookie, later visits of that address are refused.
#include <malloc.h>
#include <sodium.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/memory.h"
#include "core/text.h"
#include "desktop/app_state.h"
#include "desktop/assets.h"
#include "desktop/config.h"
#include "desktop/dispatcher.h"
#include "desktop/hosts/browser_host_server.h"
#include "desktop/shell/headless_shell.h"

using namespace quillmark::desktop;
using browser_host::HttpFields;
using browser_host::HttpHead;
using browser_host::HttpReply;
using browser_host::Responder;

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

// The window's main thread, as the host has one: jobs run in the order posted, one at a
// time, on the thread that called run().
class MainLoop {
 public:
  // False, without queueing it, once the host is stopping.
  bool post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }
  void stop(int status) {
    std::lock_guard lock(mutex_);
    if (!stopping_) status_ = status;
    stopping_ = true;
    ready_.notify_all();
  }
  // Runs jobs until stop(); drops those left and returns the exit status.
  int run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
          auto left = std::exchange(jobs_, {});
          lock.unlock();
          return status_;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  int status_ = 0;
};

// The open event streams, each fed every event; bounded in number.
class EventHub {
 public:
  explicit EventHub(int max) : max_(max) {}
  // A slot for a stream about to open; false when the bound is reached.
  bool reserve() {
    std::lock_guard lock(mutex_);
    if (closed_ || static_cast<int>(streams_.size()) + reserved_ >= max_) return false;
    ++reserved_;
    return true;
  }
  void opened(int id, std::shared_ptr<Responder::Stream> stream) {
    std::lock_guard lock(mutex_);
    --reserved_;
    if (!closed_) streams_[id] = std::move(stream);
  }
  void remove(int id) {
    std::lock_guard lock(mutex_);
    streams_.erase(id);
  }
  void publish(const std::string& data) {
    std::lock_guard lock(mutex_);
    for (auto& [id, stream] : streams_) stream->send("data: " + data + "\n\n");
  }
  // Ends every stream and lets go of them.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, stream] : streams_) stream->close();
    streams_.clear();
  }

 private:
  const int max_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<Responder::Stream>> streams_;
  int reserved_ = 0;
  bool closed_ = false;
};

// The largest request a command takes: an import file of up to 50 MB sent as Base64
// inside its JSON arguments, with room to spare.
constexpr std::size_t kMaxBody = 80u << 20;
constexpr int kMaxEventStreams = 32;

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

bool same_secret(std::string_view given, const std::string& token) {
  return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string cookie_value(const HttpHead& head, std::string_view name) {
  std::string cookies = head.field("Cookie");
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded ("+" stays itself: this is a path, not a form).
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of `name` in a query string ("" when absent; `present` tells).
std::string query_value(std::string_view query, std::string_view name, bool& present) {
  present = false;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    auto eq = part.find('=');
    if (percent_decode(part.substr(0, eq)) == name) {
      present = true;
      return eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool accepts_brotli(const HttpHead& head) {
  std::string accepted = quillmark::core::text::ascii_lower(head.field("Accept-Encoding"));
  std::string_view rest(accepted);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    std::string_view coding = part.substr(0, part.find(';'));
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding == "br") {
      auto q = part.find("q=");
      return q == std::string_view::npos || std::strtod(std::string(part.substr(q + 2)).c_str(), nullptr) > 0;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

HttpReply plain(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(text)};
}

// The host runs for a whole session and serves the same large commands again and again
// (an import preview of a big export, redone with each change of mapping or account). Its
// memory is kept for the next one: every thread allocates from the one heap, which keeps
// what it frees, instead of from arenas of their own, which hand whole freed heaps back to
// the system. On a virtual machine touching those pages afresh costs about half a second
// for a 20 MB export. Called before any thread starts, so none has an arena yet.
void keep_memory_for_the_next_command() {
  mallopt(M_ARENA_MAX, 1);
  quillmark::core::keep_freed_memory();
}

// Many connections at once need as many descriptors: take what the system allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int usage() {
  std::cerr << "usage: quillmark-browser-host --data DIR [--port N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  keep_memory_for_the_next_command();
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
  raise_descriptor_limit();

  MainLoop loop;
  EventHub events(kMaxEventStreams);
  // Filled in below, once the port is known; the shell needs the start address first.
  std::string origin, host, cookie_name;
  const std::string token = random_token();

  // The routes are only called once the server has started, after everything they use.
  std::function<std::optional<HttpReply>(const HttpHead&)> check;
  std::function<void(const HttpHead&, std::string, Responder)> handle;
  browser_host::Limits limits;
  limits.max_body = kMaxBody;
  browser_host::Server server(port, limits,
                              {[&](const HttpHead& h) { return check(h); },
                               [&](const HttpHead& h, std::string body, Responder r) { handle(h, std::move(body), r); }});
  if (server.port() == 0) {
    std::cerr << "Unable to start Quillmark: cannot listen on 127.0.0.1" << (port ? ":" + std::to_string(port) : "")
              << "\n";
    return 101;
  }
  origin = "http://127.0.0.1:" + std::to_string(server.port());
  host = "127.0.0.1:" + std::to_string(server.port());
  cookie_name = "quillmark_token_" + std::to_string(server.port());
  const config::PolicyOrigins policy{origin, origin};

  HeadlessShell shell(data, origin + "/index.html", std::vector<std::string>(argv, argv + argc),
                      HeadlessShell::Hooks{
                          .emit =
                              [&events](std::string_view name, const std::string& payload) {
                                std::string text;
                                quillmark::core::json::Writer w(text);
                                w.begin_object().key("event").string(name).key("payload").raw(payload).end_object();
                                events.publish(text);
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

  auto authorized = [&](const HttpHead& head) {
    std::string header = head.field("X-Quillmark-Token");
    if (!header.empty()) return same_secret(header, token);
    if (!same_secret(cookie_value(head, cookie_name), token)) return false;
    std::string from = head.field("Origin");
    return from.empty() || from == origin;
  };
  const std::string no_token = "This request does not carry the browser host's token";

  // Every request, as soon as its header is in and before any body is read: the Host must
  // be ours (a page of another site reached through a rebound name is refused), the bridge
  // needs the token, and only a command may carry a body.
  check = [&](const HttpHead& head) -> std::optional<HttpReply> {
    if (head.field("Host") != host) return plain(403, "Forbidden");
    if (head.path.starts_with("/__bridge/") && !authorized(head)) return plain(403, no_token);
    if (head.has_body && (head.method != "POST" || !head.path.starts_with("/__bridge/invoke/")))
      return plain(400, "This request takes no body");
    return std::nullopt;
  };

  // The page the window shows now, as a path on this origin.
  auto current_page = [&]() {
    std::string url = shell.current_url();
    return url.starts_with(origin) ? url.substr(origin.size()) : std::string("/index.html");
  };

  // Assets for a browser that does not take Brotli, decompressed once (I/O thread only).
  std::map<std::string, std::string, std::less<>> plain_assets;
  // The printed address is good for one visit: whoever else reads it later (another user
  // looking at the terminal or the process list) cannot use it.
  bool address_used = false;
  int next_stream = 0;

  auto run_command = [&](const HttpHead& head, std::string body, Responder responder) {
    std::string command = percent_decode(head.path.substr(std::string_view("/__bridge/invoke/").size()));
    bool raw = head.field("Content-Type") == "application/octet-stream";
    // A large JSON reply comes in pieces, sent on in chunks as they come; the answer then
    // carries the last piece, or an error that breaks the reply off. Each piece goes out as
    // a frame: a letter ("h" the head, "r" rows, "t" the rest), the text's length in bytes
    // and a line break, then the text; so the page can parse the rows of each frame while
    // the rest is still on its way.
    auto pieces = std::make_shared<std::shared_ptr<Responder::ReplyStream>>();
    auto frame_head = [](char kind, const std::string& text) { return kind + std::to_string(text.size()) + '\n'; };
    auto sink = [responder, pieces, frame_head](ReplyMessage reply) {
      if (reply.kind == ReplyMessage::Kind::JsonPart) {
        char kind = 'r';
        if (!*pieces) {
          *pieces = responder.open_reply({{"Cache-Control", "no-store"},
                                          {"X-Quillmark-Reply", "json-frames"},
                                          {"Content-Type", "application/octet-stream"}});
          kind = 'h';
        }
        if ((*pieces)->send(frame_head(kind, reply.text))) (*pieces)->send(std::move(reply.text));
        return;
      }
      if (*pieces) {
        if (reply.kind == ReplyMessage::Kind::Json) {
          (*pieces)->send(frame_head('t', reply.text));
          (*pieces)->finish(std::move(reply.text));
        } else {
          (*pieces)->abort();
        }
        return;
      }
      HttpReply out;
      out.fields.emplace_back("Cache-Control", "no-store");
      switch (reply.kind) {
        case ReplyMessage::Kind::JsonPart:
          break;
        case ReplyMessage::Kind::Json:
          out.fields.emplace_back("X-Quillmark-Reply", "json");
          out.fields.emplace_back("Content-Type", "application/json");
          out.body = std::move(reply.text);
          break;
        case ReplyMessage::Kind::Bytes:
          out.fields.emplace_back("X-Quillmark-Reply", "bytes");
          out.fields.emplace_back("Content-Type", "application/octet-stream");
          out.body.assign(reply.bytes.begin(), reply.bytes.end());
          break;
        case ReplyMessage::Kind::Error:
          out.fields.emplace_back("X-Quillmark-Reply", "error");
          out.fields.emplace_back("Content-Type", "text/plain; charset=utf-8");
          out.body = std::move(reply.text);
          break;
      }
      responder.reply(std::move(out));
    };
    auto job = [&dispatcher, command = std::move(command), body = std::move(body), raw, sink]() mutable {
      if (raw) {
        Request request(command, Bytes(body.begin(), body.end()), sink);
        request.reply().take_parts();
        dispatcher.handle(std::move(request));
      } else if (auto request = Request::from_json_text(command, body.empty() ? "{}" : body, sink)) {
        request->reply().take_parts();
        dispatcher.handle(std::move(*request));
      }
    };
    if (!loop.post(std::move(job))) responder.reply(plain(503, "Quillmark is shutting down"));
  };

  auto open_events = [&](Responder responder) {
    // Past the bound a page gets an error (and retries) rather than an ever longer list.
    if (!events.reserve()) return responder.reply(plain(503, "Too many open event streams"));
    int id = next_stream++;
    auto stream = responder.open_stream({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}},
                                        [&events, id] { events.remove(id); });
    events.opened(id, std::move(stream));
  };

  auto landing = [&](const HttpHead& head, Responder responder) {
    bool present = false;
    std::string given = query_value(head.query, "token", present);
    HttpReply out{302, {}, {}};
    if (present) {
      if (!same_secret(given, token)) return responder.reply(plain(403, no_token));
      if (address_used)
        return responder.reply(
            plain(403, "This address has already been used; start the browser host again for a new one"));
      address_used = true;
      out.fields.emplace_back("Set-Cookie", cookie_name + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    } else if (!authorized(head)) {
      return responder.reply(plain(403, no_token));
    }
    out.fields.emplace_back("Location", current_page());
    responder.reply(std::move(out));
  };

  auto asset = [&](const HttpHead& head, Responder responder) {
    const PackedAsset* packed = find_asset(head.path);
    if (!packed) return responder.reply(plain(404, "Not found"));
    HttpReply out;
    out.fields = {{"Content-Type", std::string(content_type_for(packed->path))}, {"Cache-Control", "no-store"}};
    if (packed->path.ends_with(".html")) {
      // Pages get the policy and the bridge, so they are unpacked every time.
      auto served = serve_asset(head.path, policy);
      if (!served) return responder.reply(plain(404, "Not found"));
      out.fields.emplace_back("Content-Security-Policy", *served->content_security_policy);
      out.body = inject_bridge(std::move(served->body));
    } else if (accepts_brotli(head)) {
      out.fields.emplace_back("Content-Encoding", "br");
      out.fields.emplace_back("Vary", "Accept-Encoding");
      out.body = std::string(packed->compressed);
    } else {
      auto it = plain_assets.find(packed->path);
      if (it == plain_assets.end()) {
        auto body = brotli_decompress(packed->compressed);
        if (!body) return responder.reply(plain(404, "Not found"));
        it = plain_assets.emplace(std::string(packed->path), std::move(*body)).first;
      }
      out.fields.emplace_back("Vary", "Accept-Encoding");
      out.body = it->second;
    }
    responder.reply(std::move(out));
  };

  handle = [&](const HttpHead& head, std::string body, Responder responder) {
    if (head.method == "POST" && head.path.starts_with("/__bridge/invoke/") &&
        head.path.find('/', std::string_view("/__bridge/invoke/").size()) == std::string::npos &&
        head.path.size() > std::string_view("/__bridge/invoke/").size())
      return run_command(head, std::move(body), responder);
    if (head.method != "GET") return responder.reply(plain(404, "Not found"));
    if (head.path == "/__bridge/events") return open_events(responder);
    if (head.path == "/") return landing(head, responder);
    asset(head, responder);
  };

  server.start();
  std::cout << origin << "/?token=" << token << std::endl;

  int status = loop.run();
  events.close();
  server.stop();
  dispatcher.wait_for_tasks();
  return status;
}
