// The addresses and the key that the update check and the feedback message use, taken
// from the build settings (CMake cache variables, none of them a secret):
//
//   QUILLMARK_UPDATE_HOST        https origin of the update host; the manifest is read
//                                from {host}/v1/{{target}}-{{arch}}.json
//   QUILLMARK_UPDATE_PUBLIC_KEY  the minisign public-key file as one line of Base64; empty
//                                means updates are refused ("No update signing key is
//                                configured")
//   QUILLMARK_API_BASE_URL       (config.h) the feedback endpoint's base
//
// Test hooks. A build configured with -DQUILLMARK_TEST_HOOKS=ON (the test build of the
// Makefile; never a release) compiles in the test-only public key of
// tests/fixtures/update-signing unless a key is given, allows http:// on loopback
// addresses (127.0.0.1, localhost, [::1]) and reads these environment variables:
//
//   QUILLMARK_UPDATE_ENDPOINT    replaces the manifest address (placeholders allowed)
//   QUILLMARK_API_BASE_URL       replaces the feedback endpoint's base
//   QUILLMARK_UPDATE_EXECUTABLE  the file an install replaces, instead of the running
//                                program, so that tests never overwrite themselves
//
// Without test hooks none of these variables is read and only https:// is used.
#pragma once

#include "desktop/services/feedback.h"
#include "desktop/services/updates.h"

namespace quillmark::desktop::network {

// Whether this build was made with QUILLMARK_TEST_HOOKS=ON.
bool test_hooks();

// The updater's settings for this build (and, with test hooks, this environment).
updates::Settings update_settings();

// The feedback message's settings for this build (and, with test hooks, this environment).
feedback::Settings feedback_settings();

}  // namespace quillmark::desktop::network
