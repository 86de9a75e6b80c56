// The application's fixed description: identity, its one window, the page's content
// security policy and the build settings. Compiled in; nothing is read at run time.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::desktop::config {

// ---- Identity --------------------------------------------------------------------------

inline constexpr std::string_view kProductName = "Quillmark";
inline constexpr std::string_view kAppIdentifier = "com.quillmark.journal";  // data folder name
inline constexpr std::string_view kPackageName = "quillmark-desktop";

struct Version {
  int major;
  int minor;
  int patch;
};
inline constexpr Version kVersion{0, 9, 8};
// "0.9.8": what `app_version` answers and `app-version` holds.
inline constexpr std::string_view kVersionText = "0.9.8";

// ---- Build target ----------------------------------------------------------------------

// The system and processor this program was built for, in the names the update endpoint
// ("{{target}}", "{{arch}}") and the feedback message's `system` use. Taken from the
// compiler's target, so a build for another processor names its own.
inline constexpr std::string_view kTargetOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kTargetArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kTargetArch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kTargetArch = "i686";
#elif defined(__arm__)
inline constexpr std::string_view kTargetArch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view kTargetArch = "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
inline constexpr std::string_view kTargetArch = "ppc64le";
#elif defined(__s390x__)
inline constexpr std::string_view kTargetArch = "s390x";
#else
#error "name this processor in kTargetArch: updates and feedback report it"
#endif

// ---- The window ------------------------------------------------------------------------

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kWindowTitle = "Quillmark";
inline constexpr int kWindowWidth = 1400;   // logical pixels, whenever not maximized
inline constexpr int kWindowHeight = 900;
inline constexpr bool kWindowMaximized = true;
inline constexpr std::string_view kStartPage = "index.html";
inline constexpr std::string_view kStartFailurePage = "migration-error.html";

// ---- Page security ---------------------------------------------------------------------

// The origins a shell serves the page's images and its command bridge under, which the
// policy allows besides the page's own origin.
struct PolicyOrigins {
  std::string assets;  // an http origin on a local host name
  std::string bridge;  // the origin the page's bridge requests go to
};

// The desktop window's origins.
PolicyOrigins desktop_origins();

// The content security policy header value: nine directives, in this order:
// default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline';
// img-src 'self' data: blob: asset: {assets}; font-src 'self'; connect-src ipc: {bridge};
// object-src 'none'; base-uri 'self'; frame-src 'none'
// No nonce and no hash is ever added: the pages rely on inline scripts, styles and
// event-handler attributes.
std::string content_security_policy(const PolicyOrigins& origins);

// ---- Build settings (CMake cache variables QUILLMARK_SUPPORT_EMAIL, ...) --------------

std::string_view support_email();  // e.g. "support@quillmark.app"
std::string_view website_url();    // https, no trailing slash
std::string_view api_base_url();   // https, no trailing slash

}  // namespace quillmark::desktop::config
