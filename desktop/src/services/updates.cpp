/*
 * Takes an update from the manifest to a replaced program file. Updater::build checks the settings
 * and completes the endpoint address, check offers an update only when its version is above the
 * running one, and download returns the file's bytes only after verify_minisign has accepted them.
 * install does no verification of its own, so it must be given the bytes that download returned.
 * Pending holds at most one found update behind a mutex, for use between separate calls. Expected
 * failures come back as texts, not as exceptions.
 */
#include "desktop/services/updates.h"

#include <boost/json.hpp>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "desktop/services/http.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "desktop/shell/system.h"
#include "core/error.h"
#include "core/base64.h"
#include "core/text.h"

namespace quillmark::desktop::updates {

namespace bj = boost::json;

// ---------------------------------------------------------------------------------------
// Versions

namespace {

// Accepts a decimal number without sign or leading zero: "0" and "10" pass, "" and "01" fail. A
// value that does not fit into 64 bits is reported by from_chars as out of range, so it fails
// instead of wrapping around.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Tests the characters without converting them, so a numeric identifier may be longer than any
// integer type holds. Empty text is not a number.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Keeps empty parts, which lets the callers reject them: "1..2" gives "1", "" and "2", and empty
// text gives one empty part. The parts are views into s and must not outlive its buffer.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

// Cuts the text from the back: build, then pre-release, then the three numbers. "1.2.3-rc.1+b-5"
// gives build "b-5", pre "rc" and "1", and core 1.2.3.
std::optional<Version> Version::parse(std::string_view text) {
  Version v;
  // The build part must go first because it may contain a hyphen. In "1.2.3+a-b" the search for
  // '-' would otherwise find a pre-release that is not there.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    // A bare "+" at the end fails here, since splitting the empty rest yields one empty
    // identifier.
    for (auto id : split(build, '.'))
      if (!identifier_chars(id)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return std::nullopt;
      // "rc.01" is refused while "rc.0" and "rc.0a" pass. compare relies on this rule when it
      // orders numbers by their length.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  if (!parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return std::nullopt;
  return v;
}

// The reverse of parse: a version that parse accepted comes back as the same text.
std::string Version::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

// Semantic version order as -1, 0 or 1. The build part is not compared, so 1.0.0+a and 1.0.0+b are
// equal. For example 1.0.0-rc.2 < 1.0.0-rc.10 < 1.0.0.
int compare(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release outranks any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // No leading zeros: a longer number is larger.
      if (int c = cmp(x.size(), y.size())) return c;
      // With equal lengths, the order of the text is also the order of the numbers. No conversion
      // is needed, so identifiers of any length compare without overflow.
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

// ---------------------------------------------------------------------------------------
// Manifest

std::expected<std::optional<Update>, std::string> read_manifest(std::string_view json_text,
                                                                const Version& current) {
  auto bad = [](std::string why) {
    return std::unexpected("The update manifest is not valid: " + why);
  };
  auto parsed = core::json::parse_text(json_text);
  if (!parsed) return bad(parsed.error().text());
  const bj::object* root = parsed->if_object();
  if (!root) return bad("expected an object");

  const bj::value* version = root->if_contains("version");
  if (!version || !version->is_string()) return bad("missing `version`");
  auto offered = Version::parse(std::string_view(version->get_string()));
  if (!offered) return bad("`version` is not a semantic version");
  // The same or an older version ends here without an error, so an update never goes backwards.
  // The platforms are not looked at in that case, and a manifest without an entry for this one is
  // then no failure.
  if (compare(*offered, current) <= 0) return std::optional<Update>();

  Update u;
  u.version = std::string(version->get_string());
  // Notes and date may be absent or null; a value of another type makes the whole manifest
  // invalid.
  if (const bj::value* notes = root->if_contains("notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) return bad("`notes` is not a string");
    u.notes = std::string(notes->get_string());
  }
  if (const bj::value* date = root->if_contains("pub_date"); date && !date->is_null()) {
    if (!date->is_string()) return bad("`pub_date` is not a string");
    u.pub_date = std::string(date->get_string());
  }
  const bj::value* platforms = root->if_contains("platforms");
  if (!platforms || !platforms->is_object()) return bad("missing `platforms`");
  // Uses the same two constants that Updater::build puts into the endpoint address, so the keys in
  // the manifest must be spelled exactly like them.
  std::string key = std::string(kTarget) + "-" + std::string(kArch);
  const bj::value* entry = platforms->get_object().if_contains(key);
  if (!entry || !entry->is_object())
    return std::unexpected("The update manifest has no release for " + key);
  const bj::value* url = entry->get_object().if_contains("url");
  const bj::value* sig = entry->get_object().if_contains("signature");
  if (!url || !url->is_string()) return bad("missing `url` for " + key);
  if (!sig || !sig->is_string()) return bad("missing `signature` for " + key);
  // The address is only copied here. The HTTPS rule is applied when download passes it to
  // http::get.
  u.url = std::string(url->get_string());
  u.signature = std::string(sig->get_string());
  return std::optional<Update>(std::move(u));
}

// ---------------------------------------------------------------------------------------
// Signatures

namespace {

// sodium_init gives 1 when the library was initialised before, so any result from 0 up is success.
// The static runs it once and keeps the answer, a failure included.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Removes a carriage return at the end only, which is what a file with Windows line ends leaves
// after splitting at '\n'.
std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// A Base64 line of a key or signature file, with the blanks a text editor may leave.
std::optional<std::string> base64_line(std::string_view text) { return core::base64_decode(trim_line(text)); }

// Empty lines at the end are dropped but those in between are kept, so "a\r\nb\r\n" gives two
// lines and a blank line in the middle still upsets the callers' line counts. The lines are views
// into text.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (auto l : split(text, '\n')) lines.push_back(trim_line(l));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr std::size_t kKeyIdLen = 8;

// The parts of the decoded key line after its two algorithm letters.
struct PublicKey {
  unsigned char key_id[kKeyIdLen];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
};

// Undoes two layers of Base64: the setting is the whole key file in one line, and the second line
// of that file is itself Base64.
std::expected<PublicKey, std::string> read_public_key(std::string_view b64) {
  const std::string bad = "The update signing key is not valid";
  auto file = base64_line(b64);
  if (!file) return std::unexpected(bad);
  // The lines point into *file, so file must stay alive while they are used.
  auto lines = lines_of(*file);
  // The key file: an untrusted comment, then the key line.
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return std::unexpected(bad);
  auto raw = base64_line(lines[1]);
  // The record is 2 algorithm bytes, 8 bytes of key id and a 32-byte Ed25519 key, 42 in all. The
  // exact size check keeps the copies below inside the buffer.
  if (!raw || raw->size() != 2 + kKeyIdLen + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' ||
      (*raw)[1] != 'd')
    return std::unexpected(bad);
  PublicKey k;
  std::memcpy(k.key_id, raw->data() + 2, kKeyIdLen);
  std::memcpy(k.pk, raw->data() + 2 + kKeyIdLen, crypto_sign_PUBLICKEYBYTES);
  return k;
}

}  // namespace

std::expected<void, std::string> verify_minisign(std::string_view data,
                                                 std::string_view public_key_b64,
                                                 std::string_view signature_file) {
  // Must come before the other libsodium calls, which need an initialised library.
  if (!sodium_ready()) return std::unexpected(std::string("The signature library could not start"));
  auto key = read_public_key(public_key_b64);
  if (!key) return std::unexpected(key.error());

  const std::string unreadable = "The update signature could not be read";
  auto lines = lines_of(signature_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // over that comment. The first is never authenticated, so nothing may depend on its text.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted))
    return std::unexpected(unreadable);
  auto sig = base64_line(lines[1]);
  auto global = base64_line(lines[3]);
  // The signature line decodes to 2 + 8 + 64 = 74 bytes and the last line to 64. The pointer
  // arithmetic below relies on these sizes.
  if (!sig || sig->size() != 2 + kKeyIdLen + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES)
    return std::unexpected(unreadable);

  // The letters "ED" mean that the signature covers a BLAKE2b hash of the data, and "Ed" that it
  // covers the data itself. The same public key serves both.
  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') prehashed = true;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') prehashed = false;
  else return std::unexpected(std::string("The update signature uses an unknown algorithm"));

  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data());
  // Matching key ids prove nothing by themselves; the check lets a file signed with another key
  // get its own message instead of a general failure.
  if (std::memcmp(sig_bytes + 2, key->key_id, kKeyIdLen) != 0)
    return std::unexpected(std::string("The update was signed with a different key"));
  const unsigned char* signature = sig_bytes + 2 + kKeyIdLen;

  const std::string invalid = "The update signature is not valid";
  int rc;
  if (prehashed) {
    // The signer hashed to the full 64 bytes without a key, so the size and the null key must stay
    // as they are or no prehashed signature would match.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature, digest, sizeof digest, key->pk);
  } else {
    rc = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key->pk);
  }
  if (rc != 0) return std::unexpected(invalid);

  // The trusted comment is signed together with the file signature.
  std::string_view trusted = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This ties the comment to this very signature, so one taken from another signature file
  // fails.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key->pk) != 0)
    return std::unexpected(std::string("The update signature's trusted comment is not valid"));
  return {};
}

// ---------------------------------------------------------------------------------------
// Installing

std::optional<std::filesystem::path> running_executable() {
  auto p = system::own_executable();
  if (p.empty()) return std::nullopt;
  return p;
}

// Returns the text to show when the program cannot be replaced where it is, or nothing when it
// can.
std::optional<std::string> install_refusal(const std::filesystem::path& executable) {
  const std::string text = core::text::replace_invalid_utf8(executable.native()).value_or(executable.native());
  if (text.starts_with("/Volumes/") || text.find("/AppTranslocation/") != std::string::npos)
    return "Quillmark is running from the installer disk, so it can't be updated there. Quit Quillmark, drag it "
           "into your Applications folder, eject the Quillmark disk, then open Quillmark from Applications and "
           "update again. Your data stays as it is.";
  // The install writes the new program beside the old one and renames it over it: try
  // exactly that kind of write. A permission check alone would pass a read-only mount
  // and, for an administrator, any folder.
  std::filesystem::path dir = executable.parent_path();
  // A bare file name has no parent path and stands for the current folder.
  if (dir.empty()) dir = ".";
  std::string probe = (dir / ".quillmark-write-check-XXXXXX").string();
  // mkstemp writes the chosen name over the X characters, so probe must be a writable buffer, and
  // afterwards it names the file to remove.
  int fd = ::mkstemp(probe.data());
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
  }
  const std::string folder = core::text::replace_invalid_utf8(dir.native()).value_or(dir.native());
  return "Quillmark is running from " + folder + ", a folder it can't write to, so it can't be updated there. "
         "Quit Quillmark, move it to a folder you can write to (such as ~/.local/bin in your home folder), then "
         "open it from there and update again. Your data stays as it is.";
}

// Writes the new program to a temporary file, then renames it over the target. Until the rename
// the old program stays untouched, and each failure up to that point removes the temporary file.
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The file must be in the target's own folder, because rename works only within one file system.
  // For a target named app the name looks like .app.update-a1B2c3.
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(core::os_error_text(errno));
  // Takes the error number as an argument because close and unlink may change errno before the
  // text is made.
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(core::os_error_text(e));
  };
  if (!core::write_all(fd, bytes.data(), bytes.size())) return fail(errno);
  // mkstemp creates the file readable and writable for its owner only, so without this the new
  // program could not be started.
  if (::fchmod(fd, 0755) != 0) return fail(errno);
  // The contents must reach the disk before the rename, or a power loss could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  // fail is not used from here on, because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(core::os_error_text(e));
  }
  // Swaps the directory entry in one step. The running process keeps its old file open, so it is
  // not disturbed.
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(core::os_error_text(e));
  }
  // Make the rename itself durable before the program restarts into it.
  (void)core::sync_folder(dir);
  return {};
}

// ---------------------------------------------------------------------------------------
// Updater

namespace {

// Carries over only the loopback permission; the timeouts keep the defaults of http::Policy.
http::Policy policy_of(const Settings& s) {
  http::Policy p;
  p.allow_loopback_http = s.allow_loopback_http;
  return p;
}

}  // namespace

// The way to get an Updater whose version, key and endpoint have been checked, so a wrong setting
// shows up here and not in the middle of an update.
std::expected<Updater, std::string> Updater::build(Settings settings) {
  auto current = Version::parse(settings.current_version);
  if (!current) return std::unexpected("The running version is not a semantic version: " + settings.current_version);
  if (settings.public_key.empty()) return std::unexpected(std::string("No update signing key is configured"));
  // The parsed key is thrown away; this only tests it early. verify_minisign reads it again for
  // each download.
  if (auto key = read_public_key(settings.public_key); !key) return std::unexpected(key.error());
  // Has to come before url_allowed, which also answers false when the library is missing and would
  // then lead to a misleading message about the address.
  if (auto network = http::load(); !network) return std::unexpected(network.error());
  // The placeholders are filled in first, so the check below sees the address that will really be
  // requested.
  std::string url =
      core::text::replace_all(core::text::replace_all(settings.endpoint, "{{target}}", kTarget), "{{arch}}", kArch);
  if (!http::url_allowed(url, policy_of(settings)))
    return std::unexpected("The update endpoint is not an HTTPS address: " + url);
  settings.endpoint = std::move(url);
  return Updater(std::move(settings), std::move(*current));
}

std::expected<std::optional<Update>, std::string> Updater::check() const {
  auto reply = http::get(settings_.endpoint, policy_of(settings_));
  if (!reply) return std::unexpected("Could not fetch the update manifest: " + reply.error());
  // No release published for this platform yet counts as no update.
  if (reply->status == 204) return std::optional<Update>();
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected("Could not fetch the update manifest: the server answered with status " +
                           std::to_string(reply->status));
  return read_manifest(reply->body, current_);
}

std::expected<std::string, std::string> Updater::download(const Update& update,
                                                          const ProgressFn& progress) const {
  // Progress receives the size of each chunk, not a running sum, so the receiver has to add them
  // up. The constant true means that progress cannot cancel a download.
  http::ChunkFn on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t> total) {
    if (progress) progress(chunk.size(), total);
    return true;
  };
  auto reply = http::get(update.url, policy_of(settings_), on_chunk);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected("Download request failed with status: " + std::to_string(reply->status));
  // The manifest carries the signature file as one Base64 value; this restores its four lines for
  // verify_minisign.
  auto sig_file = base64_line(update.signature);
  if (!sig_file) return std::unexpected(std::string("The update signature could not be read"));
  // The whole file is held in memory and checked before any of it is returned, so a caller never
  // sees unverified bytes.
  if (auto ok = verify_minisign(reply->body, settings_.public_key, *sig_file); !ok)
    return std::unexpected(ok.error());
  return std::move(reply->body);
}

// A configured executable takes precedence over the running program.
std::optional<std::filesystem::path> Updater::install_target() const {
  if (!settings_.executable.empty()) return settings_.executable;
  return running_executable();
}

// On success returns the path that was replaced.
std::expected<std::filesystem::path, std::string> Updater::install(std::string_view bytes) const {
  auto target = install_target();
  if (!target) return std::unexpected(std::string("The running program could not be found"));
  if (auto ok = replace_executable(*target, bytes); !ok) return std::unexpected(ok.error());
  return *target;
}

// ---------------------------------------------------------------------------------------
// Pending

bool Pending::put(std::optional<Update> update) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  try {
    // If the assignment throws, the slot may be half changed. The flag then makes later calls to
    // put and take refuse instead of using it.
    slot_ = std::move(update);
  } catch (...) {
    poisoned_ = true;
    throw;
  }
  return true;
}

// The outer optional is empty when the slot is poisoned, the inner one when no update is waiting;
// callers must tell the two apart.
std::optional<std::optional<Update>> Pending::take() {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::nullopt;
  std::optional<Update> held;
  // The swap empties the slot, so of two callers only one gets the update.
  held.swap(slot_);
  return held;
}

// Neither put nor take clears the flag, so both keep refusing after this.
void Pending::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

}  // namespace quillmark::desktop::updates
