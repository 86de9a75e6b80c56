/*
 * Runs blocking HTTP requests through libcurl functions that are looked up at run time. Both get
 * and post_json call open, which checks the URL and sets the options they share, then add their
 * own options and hand a Transfer to perform; libcurl calls on_write for the arriving data, which
 * fills the body that perform moves into the Response. The loaded function table is the only state
 * shared between requests, and each request has its own handle. An HTTP error status is still a
 * successful Response here, so callers must check the status themselves.
 */
#include "desktop/services/http.h"

// The calls below go through pointers the network library fills in when it is first
// needed, so curl's typed-option macros would only get in the way.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace quillmark::desktop::http {

namespace {

// libcurl and the forty-odd libraries it brings (TLS, HTTP/2, Kerberos, LDAP, ...) are
// loaded on the first network request, not at start: most runs of the app, and every
// run of the command-line tool, never touch the network.
struct Curl {
  // Each pointer is filled by a bind call in curl_library. A function added here needs its own
  // bind there, or it stays null and the first call through it crashes.
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*free)(void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Looks up one symbol and stores it with the type of the given field. The cast is unchecked, so
// the field's declared type must match libcurl's real signature. False for a missing symbol ends
// the caller's && chain.
template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(lib, name));
  return fn != nullptr;
}

// The loaded library, or why it could not be loaded. Loaded once; never unloaded.
const std::expected<Curl, std::string>& curl_library() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for the result. A failure is kept as well, so a library that could not be loaded
  // is not tried again until the program restarts.
  static const std::expected<Curl, std::string> loaded = []() -> std::expected<Curl, std::string> {
    // RTLD_NOW resolves the library's symbols here, so a broken installation fails at this point
    // and not in the middle of a request. RTLD_LOCAL keeps its symbols out of the lookup of
    // libraries loaded later.
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      return std::unexpected("The network library could not be loaded: " + std::string(why ? why : "libcurl.so.4"));
    }
    Curl c{};
    bool ok = bind(lib, "curl_global_init", c.global_init) && bind(lib, "curl_easy_init", c.easy_init) &&
              bind(lib, "curl_easy_cleanup", c.easy_cleanup) && bind(lib, "curl_easy_setopt", c.easy_setopt) &&
              bind(lib, "curl_easy_getinfo", c.easy_getinfo) && bind(lib, "curl_easy_perform", c.easy_perform) &&
              bind(lib, "curl_easy_strerror", c.easy_strerror) && bind(lib, "curl_url", c.url) &&
              bind(lib, "curl_url_cleanup", c.url_cleanup) && bind(lib, "curl_url_set", c.url_set) &&
              bind(lib, "curl_url_get", c.url_get) && bind(lib, "curl_free", c.free) &&
              bind(lib, "curl_slist_append", c.slist_append) && bind(lib, "curl_slist_free_all", c.slist_free_all);
    if (!ok) return std::unexpected(std::string("The network library could not be loaded: it lacks a function"));
    // Before any other thread uses the library, as libcurl asks.
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return std::unexpected(std::string("The network library could not be started"));
    return c;
  }();
  return loaded;
}

// The loaded library; only called after curl_library() succeeded.
const Curl& api() { return *curl_library(); }

struct EasyDeleter {
  void operator()(CURL* c) const { api().easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
  void operator()(CURLU* u) const { api().url_cleanup(u); }
};

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// What on_write needs to know about one request. The pointers are borrowed: the handle, the
// callback and the body must outlive the call to perform.
struct Transfer {
  CURL* curl = nullptr;
  const ChunkFn* on_chunk = nullptr;
  std::string* body = nullptr;
  std::size_t max_body = 0;  // 0: no limit
  bool over_limit = false;
};

// libcurl's write callback. Returning anything but the number of bytes received makes libcurl
// abort the transfer, which is how both the size limit and a false from on_chunk stop it.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit. With a limit of 65536 and
  // 65000 bytes held, a chunk of 536 still fits and one of 537 is refused.
  if (t->max_body != 0 && t->body->size() + n > t->max_body) {
    t->over_limit = true;
    return 0;  // aborts with CURLE_WRITE_ERROR
  }
  long status = 0;
  api().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Progress belongs to the body that will be kept: error pages are collected silently.
  if (t->on_chunk && *t->on_chunk && status >= 200 && status < 300) {
    // libcurl reports -1 when the server announced no length; total then stays empty instead of
    // turning into a huge unsigned number.
    curl_off_t length = -1;
    api().easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    if (!(*t->on_chunk)(std::string_view(data, n), total)) return 0;
  }
  t->body->append(data, n);
  return n;
}

// Gives a handle with the options that every request shares. The caller owns it through Easy, and
// adds its method, headers and body before calling perform.
std::expected<Easy, std::string> open(std::string_view url, const Policy& policy) {
  if (!url_allowed(url, policy)) {
    return std::unexpected("Refusing to connect to " + std::string(url) + ": only HTTPS addresses are used");
  }
  if (auto loaded = load(); !loaded) return std::unexpected(loaded.error());
  Easy easy(api().easy_init());
  if (!easy) return std::unexpected(std::string("Could not start a network request"));
  CURL* c = easy.get();
  // The same scheme list is set for the first request and for redirects, so under an HTTPS-only
  // policy a redirect cannot lead to plain HTTP.
  const char* protocols = policy.allow_loopback_http ? "http,https" : "https";
  // A string_view need not end in NUL, so a copy is passed. It may go out of scope afterwards,
  // because libcurl copies string options.
  std::string u(url);
  api().easy_setopt(c, CURLOPT_URL, u.c_str());
  api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  api().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  api().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, policy.connect_timeout_seconds);
  // Together with the next option this ends a stalled transfer. There is no total time limit here,
  // so a long download may go on for as long as data keeps arriving.
  api().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, policy.stall_timeout_seconds);
  api().easy_setopt(c, CURLOPT_USERAGENT, "Quillmark/" QUILLMARK_VERSION);
  return easy;
}

std::expected<Response, std::string> perform(CURL* c, Transfer& t) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  api().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  api().easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  api().easy_setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = api().easy_perform(c);
  // Comes before the check of rc, because the abort in on_write would otherwise be reported as a
  // general write error.
  if (t.over_limit) return std::unexpected(std::string("The reply is too large"));
  if (rc != CURLE_OK) {
    std::string text = api().easy_strerror(rc);
    if (errbuf[0] != '\0') text += ": " + std::string(errbuf);
    return std::unexpected(text);
  }
  Response r;
  api().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(*t.body);
  return r;
}

}  // namespace

std::expected<void, std::string> load() {
  if (const auto& c = curl_library(); !c) return std::unexpected(c.error());
  return {};
}

// Lets libcurl's own parser split the URL, so the check and the request read the host the same
// way. A URL without a scheme fails to parse with flags 0 and is refused.
bool url_allowed(std::string_view url, const Policy& policy) {
  if (!load()) return false;
  std::unique_ptr<CURLU, UrlDeleter> h(api().url());
  if (!h) return false;
  std::string u(url);
  if (api().url_set(h.get(), CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) return false;
  // Null from the start, because both are freed below even when a lookup failed, and curl_free
  // accepts null.
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (api().url_get(h.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      api().url_get(h.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view s(scheme);
    if (s == "https") ok = true;
    else if (s == "http" && policy.allow_loopback_http && is_loopback_host(host)) ok = true;
  }
  api().free(scheme);
  api().free(host);
  return ok;
}

std::expected<Response, std::string> get(std::string_view url, const Policy& policy,
                                         const ChunkFn& on_chunk) {
  auto easy = open(url, policy);
  if (!easy) return std::unexpected(easy.error());
  CURL* c = easy->get();
  api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api().easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  std::string body;
  // A limit of 0 leaves the body unbounded; a caller that wants to stop early returns false from
  // on_chunk.
  Transfer t{c, &on_chunk, &body, 0, false};
  return perform(c, t);
}

std::expected<Response, std::string> post_json(std::string_view url, std::string_view body,
                                               std::size_t max_body, const Policy& policy) {
  auto easy = open(url, policy);
  if (!easy) return std::unexpected(easy.error());
  CURL* c = easy->get();
  struct SlistDeleter {
    void operator()(curl_slist* l) const { api().slist_free_all(l); }
  };
  // The list is not copied by libcurl, so it must live until perform has returned.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      api().slist_append(nullptr, "Content-Type: application/json"));
  // A feedback message is small: send it at once instead of asking "100-continue" first.
  headers.reset(api().slist_append(headers.release(), "Expect:"));
  api().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  api().easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so the caller's body must stay valid until perform returns.
  // The size is given separately because the view need not end in NUL.
  api().easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  api().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // Limits the whole request to 60 seconds, on top of the connect and stall limits from open.
  api().easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  std::string reply;
  ChunkFn none;
  Transfer t{c, &none, &reply, max_body, false};
  return perform(c, t);
}

}  // namespace quillmark::desktop::http
