// The feedback message the page's feedback form sends to the maker.
#include "desktop/config.h"
#include "desktop/dispatcher.h"
#include "desktop/services/feedback.h"
#include "desktop/services/network_settings.h"

namespace quillmark::desktop::commands {

namespace {

Answer send_feedback(Call& call) {
  // The page supplies only the two texts; the network settings and the details of this computer
  // are added here, so the command takes neither as an argument.
  auto sent = feedback::send(network::feedback_settings(), feedback::this_computer(config::kAppIdentifier),
                             call.text("email"), call.text("message"));
  if (!sent) return Answer::error(sent.error());
  return Answer::null();
}

}  // namespace

void register_feedback(CommandTable& table) {
  // Sending waits on the network, so it runs as a task; on the main thread it would hold up the
  // window.
  table.add({.name = "send_feedback",
             .args = {{"email", ArgKind::Text}, {"message", ArgKind::Text}},
             .runs = Runs::Task,
             .state = StateUse::Read,
             .owner = Owner::Shell,
             .body = send_feedback});
}

}  // namespace quillmark::desktop::commands
