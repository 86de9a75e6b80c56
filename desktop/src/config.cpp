/*
 * Assembles the page's content security policy from a shell's two origins and hands out three
 * build settings, each with a fallback literal used when the build defines no macro of that name.
 */
#include "desktop/config.h"

#ifndef QUILLMARK_SUPPORT_EMAIL
#define QUILLMARK_SUPPORT_EMAIL "support@quillmark.app"
#endif
#ifndef QUILLMARK_WEBSITE_URL
#define QUILLMARK_WEBSITE_URL "https://quillmark.app"
#endif
#ifndef QUILLMARK_API_BASE_URL
#define QUILLMARK_API_BASE_URL "https://api.quillmark.app"
#endif

namespace quillmark::desktop::config {

PolicyOrigins desktop_origins() {
  // The order follows PolicyOrigins: assets first, then bridge.
  return {"http://asset.quillmark.localhost", "http://ipc.quillmark.localhost"};
}

std::string content_security_policy(const PolicyOrigins& origins) {
  std::string p;
  p += "default-src 'self'; ";
  p += "script-src 'self' 'unsafe-inline'; ";
  p += "style-src 'self' 'unsafe-inline'; ";
  p += "img-src 'self' data: blob: asset: " + origins.assets + "; ";
  p += "font-src 'self'; ";
  // Without 'self' here, page scripts cannot even fetch from their own origin; only the bridge is
  // reachable.
  p += "connect-src ipc: " + origins.bridge + "; ";
  p += "object-src 'none'; ";
  p += "base-uri 'self'; ";
  p += "frame-src 'none'";
  return p;
}

std::string_view support_email() { return QUILLMARK_SUPPORT_EMAIL; }
std::string_view website_url() { return QUILLMARK_WEBSITE_URL; }
std::string_view api_base_url() { return QUILLMARK_API_BASE_URL; }

}  // namespace quillmark::desktop::config
