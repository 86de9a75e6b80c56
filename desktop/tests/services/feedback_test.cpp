/*
 * Exercises sending a feedback message, from the hashed computer identifier and the JSON body to
 * the reading of the server's reply. A send ends in success or in a sentence meant for the user,
 * and the tests compare that sentence. The fixture runs a local server whose reply must be set
 * before each send and whose record of posted bodies shows what really went out.
 */
#include "desktop/services/feedback.h"

#include <gtest/gtest.h>

#include "desktop_testing/test_server.h"

namespace quillmark::desktop::feedback {
namespace {

// The address in this text has to match support_email in settings(), since the message is built
// from that setting.
const std::string kUnreachable =
    "Couldn't reach Quillmark. Check your internet connection, or email help@example.test.";

TEST(ComputerIdentifierTest, IsKeyedPerApplicationAndHidesTheMachineId) {
  const std::string machine = "0123456789abcdef0123456789abcdef";
  // The trailing newline is ignored: the same id without it gives an equal result below. The
  // application name is part of the input, so two applications on one machine cannot match their
  // identifiers.
  auto a = computer_identifier(machine + "\n", "app.quillmark.desktop");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find(machine), std::string::npos);
  EXPECT_EQ(computer_identifier(machine, "app.quillmark.desktop"), a);  // stable
  EXPECT_NE(computer_identifier(machine, "another.app"), a);
  EXPECT_NE(computer_identifier("fedcba9876543210fedcba9876543210", "app.quillmark.desktop"), a);
  // The last two fail on form alone: one has 16 digits instead of 32, the other ends in a g, which
  // is not hexadecimal.
  for (const char* bad : {"", "uninitialized", "0123456789abcdef", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(computer_identifier(bad, "app.quillmark.desktop")) << bad;
}

TEST(FeedbackMessageTest, TrimsAndKeepsKeyOrder) {
  // Only the ends are trimmed. The line break inside the message stays and appears as an escape in
  // the JSON.
  EXPECT_EQ(message_json("h", " \n a@b.co \t", "\n Line one\nLine two  \n", "0.9.8"),
            R"({"machine_hash":"h","email":"a@b.co","message":"Line one\nLine two","app_version":"0.9.8","system":"linux x86_64"})");
  EXPECT_EQ(message_json("h", "", "", "0.9.8"),
            R"({"machine_hash":"h","email":"","message":"","app_version":"0.9.8","system":"linux x86_64"})");
}

class FeedbackTest : public ::testing::Test {
 protected:
  Settings settings() {
    Settings s;
    s.api_base_url = server_.base_url();
    s.support_email = "help@example.test";
    s.app_version = "0.9.8";
    // The test server speaks plain HTTP, which send refuses without this flag.
    s.allow_loopback_http = true;
    return s;
  }
  testing::TestServer server_;
};

TEST_F(FeedbackTest, RepliesOfTheEndpoint) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;  // none: success
  };
  // A success status needs a body that parses as JSON, so "<html>" fails even with 200. An error's
  // message is shown only when its code is a string of acceptable length: 64 characters pass and
  // 65 do not. With a good code but no usable message, a general sentence is used. The last body
  // is valid JSON but too long to be accepted.
  const Case cases[] = {
      {200, R"({"ok":true})", std::nullopt},
      {201, "null", std::nullopt},
      {200, "", kUnreachable},
      {200, "<html>", kUnreachable},
      {400, R"({"error":{"code":"invalid_email","message":"That address doesn't look right."}})",
       "That address doesn't look right."},
      {429, R"({"error":{"code":"rate_limited"}})", "The message couldn't be sent."},
      {429, R"({"error":{"code":"rate_limited","message":7}})", "The message couldn't be sent."},
      {400, R"({"error":{"code":"","message":"x"}})", kUnreachable},
      {400, R"({"error":{"code":")" + std::string(65, 'c') + R"(","message":"x"}})", kUnreachable},
      {400, R"({"error":{"code":")" + std::string(64, 'c') + R"(","message":"x"}})", "x"},
      {400, R"({"error":{"code":5,"message":"x"}})", kUnreachable},
      {400, R"({"error":{"message":"x"}})", kUnreachable},
      {500, R"({"error":"boom"})", kUnreachable},
      {502, "Bad gateway", kUnreachable},
      {200, "\"" + std::string(70'000, 'x') + "\"", kUnreachable},
  };
  for (const auto& c : cases) {
    server_.reply("/v1/feedback", c.status, c.body);
    auto r = send(settings(), std::string("hash"), " me@example.test ", " Hello\n");
    if (!c.error) {
      EXPECT_TRUE(r) << c.body << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error(), *c.error) << c.status << " " << c.body.substr(0, 80);
    }
  }
  auto posted = server_.posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.front(),
            R"({"machine_hash":"hash","email":"me@example.test","message":"Hello","app_version":"0.9.8","system":"linux x86_64"})");
}

TEST_F(FeedbackTest, NoConnectionNoIdentifierAndNoPlainHttp) {
  auto s = settings();
  // Nothing is expected to listen on this port, so the connection itself fails.
  s.api_base_url = "http://127.0.0.1:1";
  auto offline = send(s, std::string("hash"), "a@b.co", "hi");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), kUnreachable);

  // The server is ready to accept, so the two refusals below come from send itself; the empty
  // record at the end proves that neither request was posted.
  server_.reply("/v1/feedback", 200, "{}");
  auto unknown = send(settings(), std::nullopt, "a@b.co", "hi");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "This computer could not be identified. Email help@example.test instead.");

  s = settings();
  s.allow_loopback_http = false;
  auto plain = send(s, std::string("hash"), "a@b.co", "hi");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), kUnreachable);
  EXPECT_TRUE(server_.posted().empty());
}

}  // namespace
}  // namespace quillmark::desktop::feedback
