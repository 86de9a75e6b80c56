// Self-update: reads the release manifest from the update endpoint, compares versions,
// downloads the release with progress, checks its minisign signature against the
// configured public key, and puts the verified executable in place of the running one.
//
// Nothing that comes off the network is written to disk before its signature has been
// checked; the new executable is written beside the running one under a temporary name
// and renamed over it, so a failed install leaves the old program untouched.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config.h"

namespace quillmark::desktop::updates {

// The platform of this build: "{{target}}" and "{{arch}}" of the manifest address, and
// "{target}-{arch}" its key in the manifest's `platforms` object.
inline constexpr std::string_view kTarget = config::kTargetOs;
inline constexpr std::string_view kArch = config::kTargetArch;

// A semantic version: major.minor.patch, an optional pre-release ("-rc.1") and build
// ("+abc") part. Precedence follows semantic versioning: the build part is ignored, a
// pre-release sorts before its release, numeric identifiers compare as numbers.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::string build;

  // Parses the text strictly (no leading "v", no leading zeros); none when malformed.
  static std::optional<Version> parse(std::string_view text);
  std::string text() const;
};
// <0, 0 or >0 by precedence.
int compare(const Version& a, const Version& b);

// What the updater needs, taken from the application configuration.
struct Settings {
  // Manifest address with "{{target}}" and "{{arch}}" placeholders.
  std::string endpoint;
  // The minisign public-key file as one line of standard Base64.
  std::string public_key;
  // The running version, e.g. "0.9.8".
  std::string current_version;
  // Test builds only: http:// on loopback addresses.
  bool allow_loopback_http = false;
  // The executable to replace; empty means the running one (/proc/self/exe).
  std::filesystem::path executable;
};

// A release offered by the manifest. The page sees only the version and the notes.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// Called per downloaded chunk with its length and the announced total length (or none).
using ProgressFn = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Checks the settings (endpoint allowed, version and public key readable). Fails with a
  // text for the page.
  static std::expected<Updater, std::string> build(Settings settings);

  // Fetches the manifest. Returns the update when it offers a version newer than the
  // running one, none when it does not; fails on network, status or manifest errors.
  std::expected<std::optional<Update>, std::string> check() const;

  // Downloads the release, reporting each chunk, then checks its signature. Returns the
  // verified bytes. Fails with "Download request failed with status: {}" for a non-2xx
  // answer, with libcurl's text for a broken transfer, or with the signature's fault.
  std::expected<std::string, std::string> download(const Update& update,
                                                   const ProgressFn& progress) const;

  // Writes the verified executable beside the one it replaces and renames it into place.
  // Returns the path of the installed executable (what a restart should run).
  std::expected<std::filesystem::path, std::string> install(std::string_view bytes) const;

  // The executable an install replaces: the configured one, else the running program;
  // none when the system does not tell where the program runs from.
  std::optional<std::filesystem::path> install_target() const;

  const Settings& settings() const { return settings_; }

 private:
  Updater(Settings s, Version v) : settings_(std::move(s)), current_(std::move(v)) {}
  Settings settings_;
  Version current_;
};

// Reads a manifest and picks this platform's release when it is newer than `current`.
std::expected<std::optional<Update>, std::string> read_manifest(std::string_view json_text,
                                                                const Version& current);

// Checks a minisign signature of `data`. `public_key_b64` is the Base64 of the public-key
// file; `signature_file` is the text of the signature file (four lines). Accepts the
// pre-hashed form (Ed25519 over BLAKE2b-512 of the data, algorithm "ED") and the legacy
// form (Ed25519 over the data, "Ed"); the key ids must match, and the trusted comment's
// global signature must verify too.
std::expected<void, std::string> verify_minisign(std::string_view data,
                                                 std::string_view public_key_b64,
                                                 std::string_view signature_file);

// Writes `bytes` as an executable file (mode 0755) in place of `target`: a temporary file
// beside it, flushed to disk, then renamed over it. On failure nothing is left behind.
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes);

// The path of the running executable, when the system tells it.
std::optional<std::filesystem::path> running_executable();

// Why the program at `executable` cannot be updated where it lies, as the text the page
// shows, or none when it can. Run before anything is downloaded: a program started from a
// mounted installer disk or a translocated copy is refused as on a Mac, and a program
// whose folder cannot take a new file (a read-only mount, a system folder the trader
// cannot write) is refused with where it runs from and what to do.
std::optional<std::string> install_refusal(const std::filesystem::path& executable);

// The found update between `check_update` and `install_update`. Its lock is held only to
// read, replace or take the slot. A holder that ends abnormally poisons it, after which
// every use fails as busy.
class Pending {
 public:
  // Replaces what the slot holds. False when the lock is poisoned.
  bool put(std::optional<Update> update);
  // Empties the slot and returns what it held: the outer optional is empty when the lock
  // is poisoned, the inner one when the slot held nothing.
  std::optional<std::optional<Update>> take();
  // Marks the lock poisoned, as a holder that ended abnormally would.
  void poison();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<Update> slot_;
};

}  // namespace quillmark::desktop::updates
