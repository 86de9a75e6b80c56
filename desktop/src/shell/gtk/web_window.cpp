// GTK 3 window and WebKitGTK 4.1 view: our two URI schemes, the bridge's message handler
// and the navigation policy. See web_window.h for the contract.
#include "desktop/shell/gtk/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/json.h"
#include "desktop/shell/gtk/bridge_script.h"

namespace quillmark::desktop::gtk {

namespace {

// Builds one GTK window around one WebKit view, serves the application's pages through a page
// scheme, and turns calls of the page into PageCall objects for the hooks. Calls with text
// arguments arrive as script messages and calls with a raw body arrive on the bridge scheme; both
// check the window's token first. Each call carries a reply object that a command may answer from
// another thread, since the answer is moved to the main thread before it touches WebKit. Callbacks
// of GTK and WebKit hold weak pointers to the shared Impl, so late ones find it gone instead of
// using freed memory. Large answers wait in Impl until the page collects them, and a newly
// committed page discards them.
constexpr const char* kChannel = "quillmark";

// Set during static initialisation, which runs on the program's main thread before main().
// Comparisons therefore hold without any setup call, as long as the GTK loop also runs on that
// thread.
const std::thread::id main_thread_id = std::this_thread::get_id();

// Returning G_SOURCE_REMOVE makes the source run once. GLib then calls delete_queued, which frees
// the function, so it must not be freed here.
gboolean run_queued(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, even if its work never ran, so captured values are
// released either way.
void delete_queued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Takes ownership of a GLib string: the copy is made before the original is freed, and null
// becomes an empty string.
std::string take_string(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The string moves to the heap because GBytes keeps a pointer into it instead of a copy. It lives
// until the last reference to the GBytes is dropped, which may be after the caller has returned.
GBytes* bytes_of(std::string data) {
  auto* owned = new std::string(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

std::string quoted_json(std::string_view text) {
  std::string out;
  core::json::append_string(out, text);
  return out;
}

// Answers a script message with an array of texts (["json", text], ["parts", id, head] …).
void return_texts(WebKitScriptMessageReply* reply, JSCContext* js, std::initializer_list<const char*> texts) {
  // The array constructor finds its end by a null pointer, so one is added after the texts. The
  // texts travel as C strings and each ends at its first zero byte; raw data takes the bytes()
  // route instead.
  std::vector<const char*> strv(texts);
  strv.push_back(nullptr);
  JSCValue* value = jsc_value_new_array_from_strv(js, strv.data());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

struct Header {
  const char* name;
  std::string value;
};

// Answers a scheme request with a complete body.
void finish_request(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& content_type,
                    std::string body, const std::vector<Header>& headers) {
  // Each layer holds its own reference to the one below: response to stream, stream to bytes. The
  // three local references can therefore be dropped at the end while WebKit is still reading the
  // body.
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type goes into the header list as well: a script reads it from there.
  soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(soup_headers, "Cache-Control", "no-store");
  // These come last and replace headers of the same name, so a caller's value would win over the
  // two set above.
  for (const auto& h : headers) soup_message_headers_replace(soup_headers, h.name, h.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool is_our_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  // The character right after the origin must be a slash, otherwise a longer host name that merely
  // begins with our origin would pass. With an origin of 10 characters, index 10 must be '/'; the
  // size test comes first so that this index exists. The bare origin without a slash is refused.
  return u.size() > kPageOrigin.size() && u.starts_with(kPageOrigin) && u[kPageOrigin.size()] == '/';
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

// Defers the work even when called on the main thread, so the caller finishes first. Default
// priority puts it ahead of ordinary idle work, and items of equal priority run in the order they
// were queued.
void queue_on_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(work)), delete_queued);
}

// On the main thread the work runs before this returns, ahead of anything still queued; from
// another thread it is queued and this returns at once. Work must therefore own what it captures
// and not rely on the caller's stack.
void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(work)), delete_queued);
}

// Shared ownership lets callbacks and replies hold weak pointers and lock them only while they
// work. The window and view pointers become null when the window is destroyed, which can be well
// before Impl itself goes, so code checks them separately.
struct WebWindow::Impl : std::enable_shared_from_this<WebWindow::Impl> {
  WindowOptions options;
  WindowHooks hooks;
  std::string token;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Raw-byte replies waiting for the page to fetch them, by one-time id.
  std::unordered_map<std::string, std::string> raw_replies;
  // JSON replies coming in pieces, by one-time id (see ScriptReply). Main thread only.
  struct PieceKind {
    // Points at a string literal and is not freed. Any kind other than "part" closes the queue.
    const char* kind;  // "part", "end" or "error"
    std::string text;
  };
  // Either pieces wait for the page or the page waits for a piece, not both: add_piece stores only
  // when nobody waits, and take_piece waits only when nothing is stored.
  struct PieceQueue {
    std::deque<PieceKind> ready;
    // The page's request for the next piece when it came before the piece.
    WebKitScriptMessageReply* waiting = nullptr;
    // Set and released together with `waiting`; each holds a reference of its own, because the
    // message callback that supplied them has returned by then.
    JSCContext* waiting_js = nullptr;
  };
  std::unordered_map<std::string, PieceQueue> piece_queues;

  ~Impl() {
    // Requests still waiting for a piece get their error and give up their references before the
    // content manager and the context are released.
    drop_piece_queues();
    if (window) gtk_widget_destroy(window);
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
  }

  // Looks at the address the view shows now. It is false once the view is null, so calls arriving
  // after the window has closed are refused.
  bool page_is_ours() const { return view && is_our_page(webkit_web_view_get_uri(view)); }

  std::string page_origin_header() const { return std::string(kPageOrigin); }

  // --- asset scheme ---------------------------------------------------------------------
  void serve_file(WebKitURISchemeRequest* request) {
    // Unescaping yields null for a malformed escape such as "%zz"; take_string turns that into an
    // empty path, which then selects the index page like "/" does.
    std::string path = take_string(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
    if (path.empty() || path == "/") path = "/index.html";
    // The hook receives the unescaped path and decides what exists. An unset hook and an empty
    // result both lead to the 404 answer.
    std::optional<ServedFile> file = hooks.file ? hooks.file(path) : std::nullopt;
    if (!file) {
      finish_request(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found: " + path, {});
      return;
    }
    std::vector<Header> headers;
    if (!file->content_security_policy.empty()) headers.push_back({"Content-Security-Policy", file->content_security_policy});
    finish_request(request, 200, "OK", file->content_type, std::move(file->body), headers);
  }

  // --- bridge scheme ----------------------------------------------------------------------
  // Paths: /<token>/invoke/<command> with the raw request body, and /<token>/reply/<id>.
  void serve_bridge(WebKitURISchemeRequest* request) {
    // Page and bridge are different origins, so this header is sent on refusals as well; without
    // it the page's script could not read the status.
    std::vector<Header> cors = {{"Access-Control-Allow-Origin", page_origin_header()}};
    auto refuse = [&](guint status, const char* reason) {
      finish_request(request, status, reason, "text/plain; charset=utf-8", "Refused", cors);
    };
    if (webkit_uri_scheme_request_get_web_view(request) != view || !page_is_ours()) return refuse(403, "Forbidden");
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    // A request without an Origin header is let through to the token check; one that names an
    // origin must name ours exactly.
    const char* origin = request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    if (origin && page_origin_header() != origin) return refuse(403, "Forbidden");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") return refuse(405, "Method Not Allowed");

    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string prefix = "/" + token + "/";
    if (!path.starts_with(prefix)) return refuse(403, "Forbidden");
    // For "/<token>/invoke/save%20as" the rest is "invoke/save%20as", giving kind "invoke" and
    // name "save as". Without a second slash both stay empty and the request ends in 404. `kind`
    // is a view into `rest`, so `rest` must not change while it is used.
    std::string rest = path.substr(prefix.size());
    std::string_view kind;
    std::string name;
    if (auto slash = rest.find('/'); slash != std::string::npos) {
      kind = std::string_view(rest).substr(0, slash);
      name = take_string(g_uri_unescape_string(rest.c_str() + slash + 1, nullptr));
    }
    if (kind == "reply") {
      auto found = raw_replies.find(name);
      if (found == raw_replies.end()) return refuse(404, "Not Found");
      // The data is taken out and its entry erased before answering, so an id works once and a
      // second request for it gets 404.
      std::string data = std::move(found->second);
      raw_replies.erase(found);
      finish_request(request, 200, "OK", "application/octet-stream", std::move(data), cors);
      return;
    }
    if (kind != "invoke" || name.empty()) return refuse(404, "Not Found");

    std::vector<std::uint8_t> body;
    // The stream is handed over with a reference, released below. The read blocks the main thread
    // and gathers up to 65536 bytes a round; a request without a body gives an empty vector.
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
      std::uint8_t buffer[65536];
      for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.insert(body.end(), buffer, buffer + n);
      }
      g_object_unref(stream);
    }
    // The true flag marks a call whose input is the raw body, with the text arguments left empty;
    // on_message fills them the other way round. SchemeReply takes its own reference to the
    // request, so the command may answer after this function has returned.
    PageCall call{std::move(name), true, {}, std::move(body), std::make_unique<SchemeReply>(request)};
    hooks.call(std::move(call));
  }

  // --- script messages ----------------------------------------------------------------------
  gboolean on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* js = jsc_value_get_context(message);
    auto answer_now = [&](const char* kind, const std::string& text) { send_value(reply, js, kind, text); };
    // A missing property or one that is not a string reads as empty text, so later comparisons
    // simply fail. The value is released on both paths.
    auto property = [&](const char* name) -> std::string {
      JSCValue* v = jsc_value_object_get_property(message, name);
      std::string out = jsc_value_is_string(v) ? take_string(jsc_value_to_string(v)) : std::string();
      g_object_unref(v);
      return out;
    };
    // Only our own page, in the top frame (the only one that knows the token), may call.
    if (!jsc_value_is_object(message) || !page_is_ours() || property("token") != token) {
      answer_now("error", "Refused: the bridge answers only the application's own page");
      return TRUE;
    }
    std::string kind = property("kind");
    if (kind == "zoom") {
      JSCValue* v = jsc_value_object_get_property(message, "factor");
      // Anything but a number becomes NAN, so the one test below turns away wrong types together
      // with infinity, zero and negative factors.
      double factor = jsc_value_is_number(v) ? jsc_value_to_double(v) : NAN;
      g_object_unref(v);
      if (!std::isfinite(factor) || factor <= 0) {
        answer_now("error", "The zoom factor must be a positive number");
      } else {
        webkit_web_view_set_zoom_level(view, factor);
        // The answer's text is JSON, so "null" reaches the page as a successful call without a
        // result.
        answer_now("json", "null");
      }
      return TRUE;
    }
    if (kind == "part") {
      take_piece(property("id"), reply, js);
      return TRUE;
    }
    if (kind != "invoke") {
      answer_now("error", "Unknown bridge message");
      return TRUE;
    }
    // The reply object takes references to the reply and its context, so the command can answer
    // after TRUE has told WebKit that the message is handled. It holds Impl only weakly, so a slow
    // command does not keep a closed window's state alive.
    PageCall call{property("command"), false, property("args"), {},
                  std::make_unique<ScriptReply>(reply, js, weak_from_this())};
    hooks.call(std::move(call));
    return TRUE;
  }

  // --- replies in pieces --------------------------------------------------------------------
  // A large JSON reply (an import preview of hundreds of megabytes) is not made into one page
  // value: the first piece (the head, see ReplyMessage::Kind::JsonPart) answers the page's
  // call as ["parts", id, piece], and the page then asks for each next one with {kind:
  // "part", id}, answered ["part", piece], and at last ["end", piece] or ["error", text].
  // Pieces wait here until asked for; a request that comes before its piece waits for it.
  // The page parses the rows of one piece while the next is on its way.

  static void send_value(WebKitScriptMessageReply* reply, JSCContext* js, const char* kind, const std::string& text) {
    return_texts(reply, js, {kind, text.c_str()});
  }

  // A piece of the reply `id`, written by its command. Dropped when the page that asked has
  // gone (the queue was dropped with it).
  void add_piece(const std::string& id, const char* kind, std::string text) {
    auto found = piece_queues.find(id);
    if (found == piece_queues.end()) return;
    PieceQueue& queue = found->second;
    if (!queue.waiting) {
      queue.ready.push_back({kind, std::move(text)});
      return;
    }
    send_value(queue.waiting, queue.waiting_js, kind, text);
    // The waiting request is released while the queue still exists, because erasing the entry
    // below ends the life of `queue`.
    release_waiting(queue);
    if (std::string_view(kind) != "part") piece_queues.erase(found);
  }

  // The page asks for the next piece of `id`.
  void take_piece(const std::string& id, WebKitScriptMessageReply* reply, JSCContext* js) {
    auto found = piece_queues.find(id);
    if (found == piece_queues.end()) return send_value(reply, js, "error", "The reply is no longer available");
    PieceQueue& queue = found->second;
    // One request may wait at a time. A second is refused rather than stored, since overwriting
    // `waiting` would lose the first one and its references.
    if (queue.waiting) return send_value(reply, js, "error", "The next piece of this reply is already asked for");
    if (queue.ready.empty()) {
      // Nothing is ready, so the request is kept unanswered with its own references; add_piece or
      // drop_piece_queues answers it later.
      queue.waiting = webkit_script_message_reply_ref(reply);
      queue.waiting_js = JSC_CONTEXT(g_object_ref(js));
      return;
    }
    // The piece is moved out before its slot is popped, and the queue is erased only after
    // sending, so nothing refers to removed storage.
    PieceKind piece = std::move(queue.ready.front());
    queue.ready.pop_front();
    send_value(reply, js, piece.kind, piece.text);
    if (std::string_view(piece.kind) != "part") piece_queues.erase(found);
  }

  static void release_waiting(PieceQueue& queue) {
    // The fields are cleared in the same step as the references are given up, so the queue at once
    // counts as having no request waiting.
    webkit_script_message_reply_unref(std::exchange(queue.waiting, nullptr));
    g_object_unref(std::exchange(queue.waiting_js, nullptr));
  }

  // A new page (or a closed window) leaves the replies of the one before unread.
  void drop_piece_queues() {
    for (auto& [id, queue] : piece_queues)
      if (queue.waiting) {
        send_value(queue.waiting, queue.waiting_js, "error", "The page was left");
        release_waiting(queue);
      }
    piece_queues.clear();
  }

  // --- replies ---------------------------------------------------------------------------
  class ScriptReply final : public PageReply {
   public:
    // The two references taken here are given up once, by whichever work on the main thread ends
    // the page's call: the first piece, the single answer, or the unanswered release in the
    // destructor.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* js, std::weak_ptr<Impl> owner)
        : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))), owner_(std::move(owner)) {}
    ~ScriptReply() override {
      // A reply destroyed without an answer still has to give up its references on the main
      // thread. After a first piece they belong to the work queued by part(), so they are left
      // alone here.
      if (!answered_.exchange(true) && !pieces_) release(nullptr, {});
    }
    void json(std::string text) override { answer("json", std::move(text)); }
    void error(std::string text) override { answer("error", std::move(text)); }
    bool takes_parts() const override { return true; }
    // Called from the command's thread, one piece after another; the answer follows them.
    void part(std::string text) override {
      // Only read here, not set: pieces leave the reply open until json() ends it or error()
      // breaks it off. A piece offered after that is dropped.
      if (answered_.load()) return;
      if (!pieces_) {
        pieces_ = true;
        // Copies of the pointers are captured, not `this`, because the reply may be destroyed
        // before the main loop reaches this work. The references pass to this work, which gives
        // them up on both of its paths.
        run_on_main([reply = reply_, js = js_, owner = owner_, stream = stream_, text = std::move(text)] {
          auto window = owner.lock();
          auto id = core::new_uuid();
          if (!window || !id) {
            // The reply cannot go on: the rest of it is dropped, and the page told.
            send(reply, js, "error", window ? "The reply could not be sent" : "The window is closed");
            return;
          }
          *stream = *id;
          // The empty queue must exist before the id is sent, since add_piece drops pieces whose
          // queue is missing and take_piece would report the reply as gone.
          window->piece_queues[*id];
          return_texts(reply, js, {"parts", id->c_str(), text.c_str()});
          webkit_script_message_reply_unref(reply);
          g_object_unref(js);
        });
        return;
      }
      // Relies on the first piece's work having run already, which holds because queued work keeps
      // its order. If that work failed, `stream` is still empty and the later pieces are dropped
      // here.
      run_on_main([owner = owner_, stream = stream_, text = std::move(text)]() mutable {
        if (auto window = owner.lock(); window && !stream->empty()) window->add_piece(*stream, "part", std::move(text));
      });
    }
    void bytes(std::string data) override {
      // The exchange claims the answer, so only the first of json(), error() and bytes() takes
      // effect and the destructor then has nothing left to do.
      if (answered_.exchange(true)) return;
      run_on_main([reply = reply_, js = js_, owner = owner_, data = std::move(data)]() mutable {
        std::string kind = "raw", text;
        auto window = owner.lock();
        auto id = core::new_uuid();
        if (window && id) {
          text = *id;
          // The data is stored before the id goes out, so the page's fetch on the bridge scheme
          // finds it. The page receives ["raw", id] and serve_bridge hands the bytes over once.
          window->raw_replies[text] = std::move(data);
        } else {
          kind = "error";
          text = window ? "The reply could not be stored" : "The window is closed";
        }
        send(reply, js, kind.c_str(), text);
      });
    }

   private:
    void answer(const char* kind, std::string text) {
      if (answered_.exchange(true)) return;
      if (pieces_) {
        // The last piece, or the error that breaks the reply off; the call itself was
        // answered by the first piece.
        run_on_main([owner = owner_, stream = stream_, kind, text = std::move(text)]() mutable {
          // In a reply sent in pieces, json() supplies the closing piece as "end", while an error
          // takes the same path and so comes after the pieces already queued.
          if (auto window = owner.lock(); window && !stream->empty())
            window->add_piece(*stream, std::string_view(kind) == "json" ? "end" : "error", std::move(text));
        });
        return;
      }
      release(kind, std::move(text));
    }
    void release(const char* kind, std::string text) {
      run_on_main([reply = reply_, js = js_, kind, text = std::move(text)] {
        // A null kind means that no answer was given: the references are dropped without sending
        // anything.
        if (kind) send(reply, js, kind, text);
        else {
          webkit_script_message_reply_unref(reply);
          g_object_unref(js);
        }
      });
    }
    // Ends the use of both pointers, so it may run once for each reply and must be the last thing
    // to touch them.
    static void send(WebKitScriptMessageReply* reply, JSCContext* js, const char* kind, const std::string& text) {
      send_value(reply, js, kind, text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    std::weak_ptr<Impl> owner_;
    // Atomic because the answer can come from a command's thread while the destructor runs
    // elsewhere; the exchange lets one of them act.
    std::atomic<bool> answered_{false};
    // Set by the command's thread at the first piece: the call's own reply then belongs to
    // the work queued on the main thread, which names the pieces' queue in `stream_`.
    bool pieces_ = false;
    // Shared with the queued work, which can outlive this object. The text is written and read on
    // the main thread only, so it needs no lock.
    std::shared_ptr<std::string> stream_ = std::make_shared<std::string>();
  };

  class SchemeReply final : public PageReply {
   public:
    explicit SchemeReply(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~SchemeReply() override {
      // A command that drops its reply still gives the page a finished request with status 500, so
      // its fetch does not wait forever.
      if (!answered_.exchange(true)) finish(500, "application/problem", "The request was not answered");
    }
    void json(std::string text) override { answer(200, "application/json", std::move(text)); }
    void bytes(std::string data) override { answer(200, "application/octet-stream", std::move(data)); }
    void error(std::string text) override { answer(500, "text/plain; charset=utf-8", std::move(text)); }

   private:
    void answer(guint status, const char* type, std::string body) {
      if (answered_.exchange(true)) return;
      finish(status, type, std::move(body));
    }
    void finish(guint status, const char* type, std::string body) {
      // Runs at most once for each reply because callers pass the `answered_` exchange first, so
      // the reference taken in the constructor is released once. The window is not consulted: the
      // request can be finished without Impl.
      run_on_main([request = request_, status, type, body = std::move(body)]() mutable {
        finish_request(request, status, status == 200 ? "OK" : "Error", type, std::move(body),
                       {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}});
        g_object_unref(request);
      });
    }
    WebKitURISchemeRequest* request_;
    std::atomic<bool> answered_{false};
  };

  // --- navigation ------------------------------------------------------------------------
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Any frame, any cause (a link, a script, a dropped file): only our own pages.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_our_page(uri)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        // TRUE tells WebKit that the decision has been made here; FALSE, used further down, leaves
        // it to WebKit's default handling.
        return TRUE;
      }
      // No second window is opened, even for our own pages. The "create" handler, which returns
      // null, covers the same case at the later step.
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Nothing is ever downloaded into the data folder through the page.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  }
};

WebWindow::WebWindow(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebWindow::~WebWindow() {
  if (impl_->window) {
    // Both pointers are cleared before the widget is destroyed, so anything called meanwhile sees
    // a closed window. The "destroy" handler still runs, because impl_ is alive, and calls the
    // closed hook; hooks must therefore tolerate a call from this destructor.
    GtkWidget* w = std::exchange(impl_->window, nullptr);
    impl_->view = nullptr;
    gtk_widget_destroy(w);
  }
}

// The order matters: schemes, message handler and bridge script are in place before the view
// exists, and the view's signals are connected before the first load. On an early return the local
// Impl goes out of scope and its destructor releases what was made so far.
std::expected<std::unique_ptr<WebWindow>, std::string> WebWindow::create(WindowOptions options, WindowHooks hooks) {
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->hooks = std::move(hooks);
  // Each window gets a fresh token. It reaches the page only inside the injected script and is the
  // first part of every bridge path.
  auto token = core::new_uuid();
  if (!token) return std::unexpected("no random source for the bridge token");
  impl->token = *token;
  auto script = bridge_script(kChannel, impl->token, kBridgeOrigin);
  if (!script) return std::unexpected("the page bridge is missing from the packed page");

  WebKitWebsiteDataManager* data = nullptr;
  if (impl->options.storage_dir) {
    // The page's storage (preferences, the backdrop image) is as private as the database.
    std::error_code ec;
    // The parent is created only when it is missing, so an existing folder is not handed to the
    // creating function. The results are ignored: a failure here does not stop the window from
    // opening.
    if (!std::filesystem::is_directory(impl->options.storage_dir->parent_path(), ec))
      (void)core::create_private_folder(impl->options.storage_dir->parent_path());
    (void)core::create_private_folder(*impl->options.storage_dir);
    std::string base = impl->options.storage_dir->string();
    std::string cache = (*impl->options.storage_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    // Without a storage folder the page's data stays in memory and is gone with the context.
    data = webkit_website_data_manager_new_ephemeral();
  }
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  // Owned strings give the C functions the terminated text they expect.
  std::string page_scheme(kPageScheme), bridge_scheme(kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, bridge_scheme.c_str());
  // Page and bridge have different schemes, so the page's fetches are cross-origin and WebKit has
  // to permit such requests for the bridge scheme.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge_scheme.c_str());

  // Impl owns the context and the content manager, so a strong pointer in their callbacks would
  // form a cycle and Impl would never be freed.
  std::weak_ptr<Impl> weak = impl;
  using Weak = std::weak_ptr<Impl>;
  // Each registration gets its own heap copy of the weak pointer, and GLib deletes that copy when
  // the registration ends.
  auto drop_weak = [](gpointer p) { delete static_cast<Weak*>(p); };
  webkit_web_context_register_uri_scheme(
      impl->context, page_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer p) {
        // The locked pointer keeps Impl alive for the whole request. If Impl has gone, the request
        // is still answered, with 410, so it is not left open.
        if (auto self = static_cast<Weak*>(p)->lock()) self->serve_file(request);
        else finish_request(request, 410, "Gone", "text/plain", "", {});
      },
      new Weak(weak), drop_weak);
  webkit_web_context_register_uri_scheme(
      impl->context, bridge_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer p) {
        if (auto self = static_cast<Weak*>(p)->lock()) self->serve_bridge(request);
        else finish_request(request, 410, "Gone", "text/plain", "", {});
      },
      new Weak(weak), drop_weak);

  impl->content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(impl->content, kChannel, nullptr)) {
    return std::unexpected("the page bridge could not be registered");
  }
  // The signal detail after "::" must equal the registered channel name, or messages would not
  // reach this handler.
  g_signal_connect_data(impl->content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                       gpointer p) -> gboolean {
                          if (auto self = static_cast<Weak*>(p)->lock()) return self->on_message(message, reply);
                          return FALSE;
                        }),
                        new Weak(weak), [](gpointer p, GClosure*) { delete static_cast<Weak*>(p); }, GConnectFlags(0));

  // The script carries the token, so it is injected only into pages of our origin and only in the
  // top frame. The list ends with a null pointer, and the script is copied by the call, so these
  // locals may go afterwards.
  std::string allow = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  // Injection at document start puts the bridge in place before the page's own scripts run.
  WebKitUserScript* user_script = webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(impl->content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, impl->options.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // The context and the content manager can be given only at construction, so both are passed as
  // properties here instead of being set later.
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                                   "user-content-manager", impl->content, "settings", settings, nullptr));
  g_object_unref(settings);
  impl->view = WEBKIT_WEB_VIEW(view_widget);

  g_signal_connect_data(impl->view, "decide-policy",
                        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer p) -> gboolean {
                          if (auto self = static_cast<Weak*>(p)->lock()) return self->on_decide_policy(decision, type);
                          // Without Impl there is nobody to judge the navigation, so it is refused
                          // instead of falling back to WebKit's default, which would allow it.
                          webkit_policy_decision_ignore(decision);
                          return TRUE;
                        }),
                        new Weak(weak), [](gpointer p, GClosure*) { delete static_cast<Weak*>(p); }, GConnectFlags(0));
  g_signal_connect_data(impl->view, "create",
                        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                        nullptr, nullptr, GConnectFlags(0));
  g_signal_connect_data(impl->view, "load-changed",
                        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
                          // The lock also keeps Impl alive while the loaded hook runs, should the
                          // hook drop the window.
                          auto self = static_cast<Weak*>(p)->lock();
                          if (!self) return;
                          // A new page can no longer fetch the raw replies of the one before.
                          if (event == WEBKIT_LOAD_COMMITTED) {
                            // Commit is the moment the new page replaces the old one. Clearing at
                            // the start of a load would be too early, because the old page is
                            // still shown then and may be collecting its replies.
                            self->raw_replies.clear();
                            self->drop_piece_queues();
                          }
                          // Pages of another origin, such as a blank one, are not reported.
                          if (event == WEBKIT_LOAD_FINISHED && self->hooks.loaded && is_our_page(webkit_web_view_get_uri(view)))
                            self->hooks.loaded(webkit_web_view_get_uri(view));
                        }),
                        new Weak(weak), [](gpointer p, GClosure*) { delete static_cast<Weak*>(p); }, GConnectFlags(0));

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(impl->window), impl->options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(impl->window), impl->options.width, impl->options.height);
  // The container takes over the view's floating reference, so the view dies with the window;
  // `view` must become null whenever `window` does.
  gtk_container_add(GTK_CONTAINER(impl->window), view_widget);
  g_signal_connect_data(impl->window, "destroy",
                        G_CALLBACK(+[](GtkWidget*, gpointer p) {
                          auto self = static_cast<Weak*>(p)->lock();
                          if (!self) return;
                          // The pointers are cleared before the hook is called, so a hook that
                          // calls close() or load() finds a closed window and does not destroy it
                          // twice.
                          self->window = nullptr;
                          self->view = nullptr;
                          if (self->hooks.closed) self->hooks.closed();
                        }),
                        new Weak(weak), [](gpointer p, GClosure*) { delete static_cast<Weak*>(p); }, GConnectFlags(0));
  // Requested before the window is shown, so it does not first appear at its default size.
  if (impl->options.maximized) gtk_window_maximize(GTK_WINDOW(impl->window));
  gtk_widget_show_all(impl->window);
  gtk_widget_grab_focus(view_widget);

  // The slash is added here, so start_path comes without one: "index.html" becomes the origin
  // followed by "/index.html".
  std::string start = std::string(kPageOrigin) + "/" + impl->options.start_path;
  webkit_web_view_load_uri(impl->view, start.c_str());
  return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
}

const std::string& WebWindow::label() const { return impl_->options.label; }

// Empty both after the window has closed and before the view has an address.
std::string WebWindow::uri() const {
  if (!impl_->view) return {};
  const char* u = webkit_web_view_get_uri(impl_->view);
  return u ? u : "";
}

std::expected<void, std::string> WebWindow::load(const std::string& uri) {
  if (!impl_->view) return std::unexpected("the window is closed");
  // Checked here so that the caller gets an error; the navigation policy would only ignore such a
  // load without telling anyone.
  if (!is_our_page(uri.c_str())) return std::unexpected("only pages of the application can be shown: " + uri);
  webkit_web_view_load_uri(impl_->view, uri.c_str());
  return {};
}

void WebWindow::emit(std::string_view event, std::string payload_json) {
  // The script is built on the calling thread, where the views are still valid, and only the
  // finished text travels to the main thread. The event name is quoted here, while the payload
  // must already be valid JSON.
  std::string script = event_dispatch_script(quoted_json(event), payload_json);
  run_on_main([weak = std::weak_ptr<Impl>(impl_), script = std::move(script)] {
    auto self = weak.lock();
    // Tested when the work runs, not when it was queued: the window may have closed or the page
    // changed in between, and the event is then dropped silently.
    if (!self || !self->view || !self->page_is_ours()) return;
    webkit_web_view_evaluate_javascript(self->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void WebWindow::run_async_script(std::string body, std::function<void(bool, std::string)> done) {
  // With the window closed, `done` is called before this function returns; otherwise it is called
  // later from the main loop.
  if (!impl_->view) return done(false, "the window is closed");
  auto* callback = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      impl_->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        // Takes ownership of the callback first, so it is freed on the failure path and the
        // success path alike.
        std::unique_ptr<std::function<void(bool, std::string)>> cb(static_cast<std::function<void(bool, std::string)>*>(p));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string text = error ? error->message : "unknown failure";
          if (error) g_error_free(error);
          (*cb)(false, text);
          return;
        }
        // An undefined result has no JSON form, so it is reported as the word "undefined"; other
        // values go through JSON, and a null text from the conversion becomes empty.
        std::string text = jsc_value_is_undefined(value) ? "undefined" : take_string(jsc_value_to_json(value, 0));
        g_object_unref(value);
        (*cb)(true, text);
      },
      callback);
}

// The caller gets a borrowed GtkWidget pointer, which is null once the window has closed.
void* WebWindow::native_window() const { return impl_->window; }

void WebWindow::close() {
  // Destroying the widget runs the "destroy" handler, which clears the pointers and calls the
  // closed hook. A second close() finds null and does nothing.
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

}  // namespace quillmark::desktop::gtk
