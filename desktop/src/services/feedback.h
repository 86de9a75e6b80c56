// The feedback message: the trader's address and message, with the app version, the
// system and an identifier of this computer, posted as JSON to the maker's API, which
// forwards it to the support mailbox.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::desktop::feedback {

// The operating system family and processor architecture of this build, joined by one
// space ("linux x86_64").
std::string system_name();
// Largest endpoint reply that is read.
inline constexpr std::size_t kMaxReplyBytes = 65'536;

struct Settings {
  std::string api_base_url;   // https, no trailing slash; the endpoint adds "/v1/feedback"
  std::string support_email;  // named in the error texts
  std::string app_version;
  bool allow_loopback_http = false;  // test builds only
};

// An identifier of this computer for this application alone: a BLAKE2b hash of the
// application identifier keyed with the system's machine id (64 hex digits), so the raw
// machine id never leaves the computer and other programs cannot match it. None when
// `machine_id` is not a 32-digit hex machine id.
std::optional<std::string> computer_identifier(std::string_view machine_id, std::string_view app_id);

// computer_identifier of the machine id in /etc/machine-id (or D-Bus's copy).
std::optional<std::string> this_computer(std::string_view app_id);

// The message body: compact JSON with machine_hash, email, message (both trimmed),
// app_version and system, in this order.
std::string message_json(std::string_view computer, std::string_view email,
                         std::string_view message, std::string_view app_version);

// Sends the message. Success means a 2xx answer with a JSON body. The error is the text
// the page shows: the endpoint's own message, "The message couldn't be sent.", or the
// unreachable text naming the support address; without an identifier nothing is sent.
std::expected<void, std::string> send(const Settings& settings,
                                      const std::optional<std::string>& computer,
                                      std::string_view email, std::string_view message);

}  // namespace quillmark::desktop::feedback
