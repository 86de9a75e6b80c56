/*
 * Builds the feedback request and turns the endpoint's answer into success or a text for the page.
 * send expects its caller to pass the identifier that this_computer computes, puts it with the
 * trimmed fields into the body through message_json, and posts that with http::post_json. The
 * functions share no state, and a missing identifier stops send before any network use.
 */
#include "desktop/services/feedback.h"

#include <boost/json.hpp>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "desktop/config.h"
#include "desktop/services/http.h"
#include "core/json.h"
#include "core/text.h"

namespace quillmark::desktop::feedback {

namespace bj = boost::json;

std::optional<std::string> computer_identifier(std::string_view machine_id, std::string_view app_id) {
  // Trailing newlines and spaces go first, because the length check below is exact.
  while (!machine_id.empty() && (machine_id.back() == '\n' || machine_id.back() == ' '))
    machine_id.remove_suffix(1);
  if (machine_id.size() != 32) return std::nullopt;
  // 32 hex digits decode to 16 bytes. The decoder fails on a character that is not a hex digit,
  // and len confirms that the whole key was filled.
  unsigned char key[16];
  std::size_t len = 0;
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0 ||
      sodium_hex2bin(key, sizeof key, machine_id.data(), machine_id.size(), nullptr, &len, nullptr) != 0 ||
      len != sizeof key)
    return std::nullopt;
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(app_id.data()),
                     app_id.size(), key, sizeof key);
  // Two digits per byte plus the closing NUL: 32 * 2 + 1 = 65.
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

std::optional<std::string> this_computer(std::string_view app_id) {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line;
    std::getline(in, line);
    // A file that opens but holds no valid id does not end the search; the next path is still
    // tried.
    if (auto id = computer_identifier(line, app_id)) return id;
  }
  return std::nullopt;
}

std::string system_name() {
  return std::string(config::kTargetOs) + " " + std::string(config::kTargetArch);
}

std::string message_json(std::string_view computer, std::string_view email,
                         std::string_view message, std::string_view app_version) {
  std::string out;
  core::json::Writer w(out);
  w.begin_object();
  w.key("machine_hash").string(computer);
  w.key("email").string(core::text::trim(email));
  w.key("message").string(core::text::trim(message));
  w.key("app_version").string(app_version);
  w.key("system").string(system_name());
  w.end_object();
  return out;
}

std::expected<void, std::string> send(const Settings& settings,
                                      const std::optional<std::string>& computer,
                                      std::string_view email, std::string_view message) {
  if (!computer)
    return std::unexpected("This computer could not be identified. Email " + settings.support_email + " instead.");
  const std::string unreachable = "Couldn't reach Quillmark. Check your internet connection, or email " +
                                  settings.support_email + ".";
  http::Policy policy;
  policy.allow_loopback_http = settings.allow_loopback_http;
  auto reply = http::post_json(settings.api_base_url + "/v1/feedback",
                               message_json(*computer, email, message, settings.app_version),
                               kMaxReplyBytes, policy);
  if (!reply) return std::unexpected(unreachable);
  auto body = core::json::parse_text(reply->body);
  // A reply that is not JSON counts as unreachable whatever its status, so a 200 with an HTML page
  // is no success. This is why the body is parsed before the status is looked at.
  if (!body) return std::unexpected(unreachable);
  if (reply->status >= 200 && reply->status <= 299) return {};

  // A refusal names itself with error.code; its message, when present, is for the trader.
  const bj::object* root = body->if_object();
  const bj::value* error = root ? root->if_contains("error") : nullptr;
  const bj::object* err = error ? error->if_object() : nullptr;
  const bj::value* code = err ? err->if_contains("code") : nullptr;
  // Only an error object with a text code of 1 to 64 bytes counts as the endpoint's own refusal.
  // For {"error":"x"} the error is no object, so err and code stay null and the unreachable text
  // is returned.
  if (!code || !code->is_string() || code->get_string().empty() || code->get_string().size() > 64)
    return std::unexpected(unreachable);
  // err cannot be null here, because code was found through it.
  if (const bj::value* text = err->if_contains("message"); text && text->is_string())
    return std::unexpected(std::string(text->get_string()));
  return std::unexpected(std::string("The message couldn't be sent."));
}

}  // namespace quillmark::desktop::feedback
