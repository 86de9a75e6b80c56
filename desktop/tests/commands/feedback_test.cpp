// The feedback message through the dispatcher against a loopback endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "desktop/config.h"
#include "desktop/services/network_settings.h"
#include "desktop_testing/command_fixture.h"
#include "desktop_testing/test_server.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Feedback is sent to a local server whose canned answers stand for each outcome, and the requests
// it recorded are then read back. The base URL is set through the environment, so it must be in
// place before the command runs. Replies are checked first and the posted body last, since every
// request carries the same arguments.
class FeedbackCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so the app is not set up and the test body does not run.
    if (!network::test_hooks()) GTEST_SKIP() << "needs a build with QUILLMARK_TEST_HOOKS";
    ASSERT_TRUE(setup_app(app_));
  }
  testing::TestServer server_;
};

TEST_F(FeedbackCommandTest, RepliesAndTexts) {
  const std::string email(config::support_email());
  const std::string unreachable = "error:Couldn't reach Quillmark. Check your internet connection, or email " + email + ".";
  ScopedEnv base("QUILLMARK_API_BASE_URL", server_.base_url());
  const std::string args = R"({"email":"  trader@example.test ","message":" Loving it.\nOne idea: \n"})";

  server_.reply("/v1/feedback", 200, R"({"id":"f1"})");
  EXPECT_EQ(run("send_feedback", args), "ok:null");
  // A message in the error body is shown as it is; the 503 below has a code but no message and
  // gets the fixed text. A 200 that is not JSON counts as unreachable.
  server_.reply("/v1/feedback", 422, R"({"error":{"code":"bad_email","message":"Check the address."}})");
  EXPECT_EQ(run("send_feedback", args), "error:Check the address.");
  server_.reply("/v1/feedback", 503, R"({"error":{"code":"down"}})");
  EXPECT_EQ(run("send_feedback", args), "error:The message couldn't be sent.");
  server_.reply("/v1/feedback", 200, "<html>ok</html>", "text/html");
  EXPECT_EQ(run("send_feedback", args), unreachable);
  {
    // This address replaces the server's for the inner block, so the attempt is not among the four
    // posts counted below.
    ScopedEnv offline("QUILLMARK_API_BASE_URL", "http://127.0.0.1:1");
    EXPECT_EQ(run("send_feedback", args), unreachable);
  }

  auto posted = server_.posted();
  ASSERT_EQ(posted.size(), 4u);
  auto body = boost::json::parse(posted[0]).as_object();
  std::vector<std::string> keys;
  for (auto& kv : body) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"machine_hash", "email", "message", "app_version", "system"}));
  EXPECT_EQ(body["email"], "trader@example.test");
  // Spaces and line breaks are trimmed at both ends, while the break between the two lines stays.
  EXPECT_EQ(body["message"], "Loving it.\nOne idea:");
  EXPECT_EQ(body["app_version"], "0.9.8");
  // The processor the program was built for, which on this machine is the one it runs on.
  struct utsname machine;
  ASSERT_EQ(::uname(&machine), 0);
  EXPECT_EQ(body["system"].as_string(), std::string("linux ") + machine.machine);
  std::string machine_hash(body["machine_hash"].as_string());
  EXPECT_EQ(machine_hash.size(), 64u);
  std::string raw_id = read_file("/etc/machine-id").substr(0, 32);
  // An empty id would be found at position 0 of any string and fail the check, so it is passed
  // over. Otherwise the hash must not contain the id itself.
  if (!raw_id.empty()) {
    EXPECT_EQ(machine_hash.find(raw_id), std::string::npos);
  }
}

}  // namespace
}  // namespace quillmark::desktop
