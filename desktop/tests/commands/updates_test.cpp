// The update check and install through the dispatcher against a loopback update host,
// installing into a stand-in executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/services/network_settings.h"
#include "desktop/services/updates.h"
#include "desktop_testing/command_fixture.h"
#include "desktop_testing/test_server.h"
#include "desktop_testing/test_signing.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Each test publishes a manifest on the loopback server, then runs check and install through the
// dispatcher. The two environment overrides are optionals because their values need the server's
// address and the temporary folder, which are put together in SetUp.
class UpdateCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before anything is created, and GoogleTest then leaves out the
    // test body as well.
    if (!network::test_hooks()) GTEST_SKIP() << "needs a build with QUILLMARK_TEST_HOOKS";
    install_dir_ = dir_.path() / "bin";
    fs::create_directories(install_dir_);
    exe_ = install_dir_ / "quillmark";
    write_file(exe_, "old program");
    // The placeholders go in unfilled. The updater fills them, and the tests serve the result as
    // linux-x86_64, so the suite expects that platform.
    endpoint_.emplace("QUILLMARK_UPDATE_ENDPOINT", server_.base_url() + "/v1/{{target}}-{{arch}}.json");
    executable_.emplace("QUILLMARK_UPDATE_EXECUTABLE", exe_.string());
  }

  // Publishes 0.9.9 without notes, signed by `key` (the test build trusts the fixture key).
  void publish(const std::string& archive, const testing::SigningKey& key) {
    // The signature covers the archive's bytes and travels in the manifest as base64. The archive
    // itself is not served here: a test that gets as far as the download has to add that reply.
    server_.reply("/v1/linux-x86_64.json", 200,
                  R"({"version":"0.9.9","pub_date":"2024-06-01T08:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                      server_.base_url() + R"(/quillmark-0.9.9","signature":")" +
                      testing::b64(key.sign_file(archive)) + R"("}}})");
  }

  testing::TestServer server_;
  fs::path install_dir_, exe_;
  std::optional<ScopedEnv> endpoint_, executable_;
};

TEST_F(UpdateCommandTest, CheckThenInstallWithProgressThenRestart) {
  // Three runs of different digits, 1000, 2000 and 500 long, so a lost, repeated or swapped chunk
  // would show when the installed file is compared.
  const std::string archive = std::string(1000, '1') + std::string(2000, '2') + std::string(500, '3');
  publish(archive, testing::SigningKey::fixture());
  server_.reply_chunks("/quillmark-0.9.9", {archive.substr(0, 1000), archive.substr(1000, 2000), archive.substr(3000)},
                       true);

  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  // The real shells do not come back from a restart; the test shell does, and the call
  // then ends quietly.
  EXPECT_EQ(run("install_update"), "ok:null");
  EXPECT_EQ(shell_.restarts(), 1);
  EXPECT_EQ(read_file(exe_), archive);
  std::vector<std::string> progress;
  for (const auto& e : shell_.events()) {
    EXPECT_EQ(e.name, "update-progress");
    progress.push_back(e.payload_json);
  }
  // `downloaded` is a running total, not the size of a chunk: 1000, then 1000 + 2000 = 3000, then
  // 3000 + 500 = 3500.
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"downloaded":1000,"total":3500})",
                                                R"({"downloaded":3000,"total":3500})",
                                                R"({"downloaded":3500,"total":3500})"}));
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");
}

TEST_F(UpdateCommandTest, BadSignatureWritesNothingAndEmptiesTheSlot) {
  const std::string archive = "program signed by someone else";
  auto stranger = testing::SigningKey::generate();
  // With the fixture key's id on a different key, comparing ids can't tell the two apart, so the
  // refusal has to come from checking the signature itself.
  stranger.key_id = testing::SigningKey::fixture().key_id;
  publish(archive, stranger);
  server_.reply("/quillmark-0.9.9", 200, archive, "application/octet-stream");

  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  std::string reply = run("install_update");
  EXPECT_TRUE(reply.starts_with("error:The update could not be downloaded: ")) << reply;
  EXPECT_EQ(read_file(exe_), "old program");
  // The one entry is the old program: no partial download stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), {}), 1);
  EXPECT_EQ(shell_.restarts(), 0);
  // A failed install uses up the found update just as a successful one does.
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");
}

TEST_F(UpdateCommandTest, AProgramThatCannotBeReplacedWhereItRunsDownloadsNothing) {
  publish("new program", testing::SigningKey::fixture());
  server_.reply("/quillmark-0.9.9", 200, "new program", "application/octet-stream");
  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  // Set after the check, so the install has to read the path afresh. /proc takes no new files,
  // even from root.
  ScopedEnv unwritable("QUILLMARK_UPDATE_EXECUTABLE", "/proc/quillmark");
  EXPECT_EQ(run("install_update"),
            "error:Quillmark is running from /proc, a folder it can't write to, so it can't be updated there. Quit "
            "Quillmark, move it to a folder you can write to (such as ~/.local/bin in your home folder), then open it "
            "from there and update again. Your data stays as it is.");
  // The manifest is the sole request, so the folder is tested before the download starts.
  EXPECT_EQ(server_.requested(), std::vector<std::string>{"/v1/linux-x86_64.json"});
  EXPECT_TRUE(shell_.events().empty());
  // The update was taken: the next attempt needs a new check.
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");
}

TEST_F(UpdateCommandTest, NoNewerVersionEmptiesTheSlotAndFailuresKeepIt) {
  publish("x", testing::SigningKey::fixture());
  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  // A failed check leaves the found update in place.
  server_.reply("/v1/linux-x86_64.json", 500, "oops", "text/plain");
  EXPECT_THAT(run("check_update"), ::testing::StartsWith("error:"));
  // 0.9.8 is what the app reports as its own version, so this manifest offers nothing newer.
  server_.reply("/v1/linux-x86_64.json", 200,
                R"({"version":"0.9.8","notes":"Same","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/x","signature":""}}})");
  EXPECT_EQ(run("check_update"), "ok:null");
  // Had the slot kept 0.9.9 from the first check, this would try to install it.
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");

  // Poisoning the slot stands for a holder that failed midway. Both commands then report the
  // updater as busy and do not use what the slot holds.
  app_.values().find<updates::Pending>()->poison();
  EXPECT_EQ(run("check_update"), "error:The updater is busy");
  EXPECT_EQ(run("install_update"), "error:The updater is busy");
}

}  // namespace
}  // namespace quillmark::desktop
