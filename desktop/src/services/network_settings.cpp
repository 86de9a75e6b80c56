/*
 * Fills the settings of the updater and of the feedback sender from build macros and config
 * values. The build's value is assigned first and an override from hook replaces it, so these
 * pairs of lines must keep their order.
 */
#include "desktop/services/network_settings.h"

#include <cstdlib>

#include "desktop/config.h"

#ifndef QUILLMARK_UPDATE_HOST
#define QUILLMARK_UPDATE_HOST "https://updates.quillmark.app"
#endif
#ifndef QUILLMARK_UPDATE_PUBLIC_KEY
#define QUILLMARK_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QUILLMARK_TEST_HOOKS
#define QUILLMARK_TEST_HOOKS 0
#endif

namespace quillmark::desktop::network {

namespace {

// An environment override, read only in builds with test hooks.
const char* hook(const char* name) {
  // Returns before getenv, so without test hooks the environment has no influence.
  if (!QUILLMARK_TEST_HOOKS) return nullptr;
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset.
  return v && *v ? v : nullptr;
}

}  // namespace

bool test_hooks() { return QUILLMARK_TEST_HOOKS != 0; }

updates::Settings update_settings() {
  updates::Settings s;
  // Updater::build fills in the two placeholders, in an override as well.
  s.endpoint = std::string(QUILLMARK_UPDATE_HOST) + "/v1/{{target}}-{{arch}}.json";
  if (const char* e = hook("QUILLMARK_UPDATE_ENDPOINT")) s.endpoint = e;
  s.public_key = QUILLMARK_UPDATE_PUBLIC_KEY;
  s.current_version = std::string(config::kVersionText);
  s.allow_loopback_http = test_hooks();
  // When this stays unset, Updater::install_target falls back to the running program.
  if (const char* exe = hook("QUILLMARK_UPDATE_EXECUTABLE")) s.executable = exe;
  return s;
}

feedback::Settings feedback_settings() {
  feedback::Settings s;
  s.api_base_url = std::string(config::api_base_url());
  if (const char* base = hook("QUILLMARK_API_BASE_URL")) s.api_base_url = base;
  s.support_email = std::string(config::support_email());
  s.app_version = std::string(config::kVersionText);
  s.allow_loopback_http = test_hooks();
  return s;
}

}  // namespace quillmark::desktop::network
