#include "desktop/services/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quillmark::desktop::http {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

struct Transfer {
  CURL* curl = nullptr;
  const ChunkFn* on_chunk = nullptr;
  std::string* body = nullptr;
  std::size_t max_body = 0;  // 0: no limit
  bool over_limit = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->max_body != 0 && t->body->size() + n > t->max_body) {
    t->over_limit = true;
    return 0;  // aborts with CURLE_WRITE_ERROR
  }
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Progress belongs to the body that will be kept: error pages are collected silently.
  if (t->on_chunk && *t->on_chunk && status >= 200 && status < 300) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    if (!(*t->on_chunk)(std::string_view(data, n), total)) return 0;
  }
  t->body->append(data, n);
  return n;
}

std::expected<Easy, std::string> open(std::string_view url, const Policy& policy) {
  if (!url_allowed(url, policy)) {
    return std::unexpected("Refusing to connect to " + std::string(url) + ": only HTTPS addresses are used");
  }
  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("Could not start a network request"));
  CURL* c = easy.get();
  const char* protocols = policy.allow_loopback_http ? "http,https" : "https";
  std::string u(url);
  curl_easy_setopt(c, CURLOPT_URL, u.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, policy.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, policy.stall_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quillmark/" QUILLMARK_VERSION);
  return easy;
}

std::expected<Response, std::string> perform(CURL* c, Transfer& t) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(c);
  if (t.over_limit) return std::unexpected(std::string("The reply is too large"));
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0] != '\0') text += ": " + std::string(errbuf);
    return std::unexpected(text);
  }
  Response r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(*t.body);
  return r;
}

}  // namespace

bool url_allowed(std::string_view url, const Policy& policy) {
  std::unique_ptr<CURLU, UrlDeleter> h(curl_url());
  if (!h) return false;
  std::string u(url);
  if (curl_url_set(h.get(), CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (curl_url_get(h.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(h.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view s(scheme);
    if (s == "https") ok = true;
    else if (s == "http" && policy.allow_loopback_http && is_loopback_host(host)) ok = true;
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

std::expected<Response, std::string> get(std::string_view url, const Policy& policy,
                                         const ChunkFn& on_chunk) {
  auto easy = open(url, policy);
  if (!easy) return std::unexpected(easy.error());
  CURL* c = easy->get();
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  std::string body;
  Transfer t{c, &on_chunk, &body, 0, false};
  return perform(c, t);
}

std::expected<Response, std::string> post_json(std::string_view url, std::string_view body,
                                               std::size_t max_body, const Policy& policy) {
  auto easy = open(url, policy);
  if (!easy) return std::unexpected(easy.error());
  CURL* c = easy->get();
  struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  // A feedback message is small: send it at once instead of asking "100-continue" first.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  std::string reply;
  ChunkFn none;
  Transfer t{c, &none, &reply, max_body, false};
  return perform(c, t);
}

}  // namespace quillmark::desktop::http
