/*
 * Covers the path of a program update: comparing versions, reading the manifest, verifying the
 * signature, downloading and replacing the executable. An Updater is built from settings, then
 * check yields an update, download returns its verified bytes and install writes them over the
 * program. Pending can hold a found update until it is taken. The updater tests use a local
 * server, a fresh signing key and a stand-alone folder with a dummy program, so no real
 * installation is touched.
 */
#include "desktop/services/updates.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>

#include "desktop_testing/test_server.h"
#include "desktop_testing/test_signing.h"

namespace quillmark::desktop::updates {
namespace {

using testing::SigningKey;
using testing::TestServer;

TEST(VersionTest, ComparesBySemanticPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Numeric parts compare as numbers, so beta.2 comes before beta.11, and a number ranks below a
  // word, as in alpha.1 and alpha.beta. A pre-release ranks below its release, and build metadata
  // does not affect the order.
  const Case cases[] = {
      {"0.9.9", "0.9.8", 1},        {"0.9.8", "0.9.8", 0},         {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},      {"1.0.0-rc.1", "1.0.0", -1},   {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta", 1}, {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto a = Version::parse(c.a);
    auto b = Version::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    // Only the sign of compare is relied on, so it is reduced to -1, 0 or 1 before checking.
    int got = compare(*a, *b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; otherwise an update could look newer from both
    // sides.
    EXPECT_EQ(-((got > 0) - (got < 0)), [&] { int r = compare(*b, *a); return (r > 0) - (r < 0); }()) << c.a;
  }
  for (const char* bad : {"", "1.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.x.0", "1.0.0.0"})
    EXPECT_FALSE(Version::parse(bad)) << bad;
  // Build metadata is ignored in comparisons but still kept in the text.
  EXPECT_EQ(Version::parse("1.2.3-rc.1+b7")->text(), "1.2.3-rc.1+b7");
}

TEST(ManifestTest, PicksThisPlatformWhenNewer) {
  auto current = *Version::parse("0.9.8");
  // The other platform is listed first, so taking the first entry instead of the matching one
  // would give the wrong address.
  const std::string newer =
      R"({"version":"0.9.9","pub_date":"2024-05-01T10:00:00Z","platforms":{"darwin-x86_64":{"url":"https://x/mac","signature":"m"},"linux-x86_64":{"url":"https://x/linux","signature":"c2ln"}}})";
  auto u = read_manifest(newer, current);
  ASSERT_TRUE(u) << u.error();
  ASSERT_TRUE(u->has_value());
  EXPECT_EQ((*u)->version, "0.9.9");
  EXPECT_FALSE((*u)->notes);
  EXPECT_EQ((*u)->url, "https://x/linux");
  EXPECT_EQ((*u)->signature, "c2ln");

  // An equal version is a success without an update, even though no platform is listed. The
  // version is therefore compared before a release for this platform is required.
  auto same = read_manifest(R"({"version":"0.9.8","notes":"n","platforms":{}})", current);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->has_value());

  auto notes = read_manifest(
      R"({"version":"1.0.0","notes":"Faster imports","platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}}})", current);
  ASSERT_TRUE(notes && notes->has_value());
  EXPECT_EQ((*notes)->notes, "Faster imports");

  // The entries with version 1.0.0 are newer than the current one, so they get past the version
  // comparison and fail for what they lack, such as the signature.
  for (const char* bad : {"[]", "{}", R"({"version":"soon","platforms":{}})", R"({"version":"1.0.0"})",
                          R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})", "{"}) {
    EXPECT_FALSE(read_manifest(bad, current)) << bad;
  }
  auto missing = read_manifest(R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", current);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The update manifest has no release for linux-x86_64");
}

// Minisign signs either a hash of the data or the data itself, and both forms have to be accepted.
// Each tampered case changes one thing, so that one particular check has to catch it.
TEST(MinisignTest, VerifiesBothFormsAndRejectsEveryTamper) {
  auto key = SigningKey::generate();
  const std::string data = "release bytes \x01\x02";
  for (bool prehashed : {true, false}) {
    EXPECT_TRUE(verify_minisign(data, key.public_key_b64(), key.sign_file(data, prehashed))) << prehashed;
    // Other data, another key with the same id, and another key id all fail.
    EXPECT_FALSE(verify_minisign(data + "x", key.public_key_b64(), key.sign_file(data, prehashed)));
    auto other = SigningKey::generate();
    // With the same id the stranger's key passes the id comparison, leaving the signature check
    // itself to refuse it.
    other.key_id = key.key_id;
    EXPECT_FALSE(verify_minisign(data, key.public_key_b64(), other.sign_file(data, prehashed)));
    auto renamed = key;
    // The secret key is unchanged here and only one bit of the id differs, so the id comparison is
    // what fails, with its own message.
    renamed.key_id[0] ^= 1;
    auto r = verify_minisign(data, key.public_key_b64(), renamed.sign_file(data, prehashed));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The update was signed with a different key");
  }
  // A trusted comment changed after signing breaks the global signature.
  std::string sig = key.sign_file(data, true, "timestamp:1");
  std::string forged = sig;
  // The replacement has the same length, 11 characters, and leaves the data's signature intact.
  // Only the second signature, which covers the trusted comment, can reveal the change.
  forged.replace(forged.find("timestamp:1"), 11, "timestamp:2");
  auto r = verify_minisign(data, key.public_key_b64(), forged);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The update signature's trusted comment is not valid");
  EXPECT_FALSE(verify_minisign(data, key.public_key_b64(), "not a signature"));
  // The signature is the genuine one, so this refusal comes from the key text.
  EXPECT_FALSE(verify_minisign(data, "bm90IGEga2V5", sig));
}

TEST(MinisignTest, FixtureKeyMatchesTheConfiguredTestKey) {
  auto key = SigningKey::fixture();
  std::string configured = testing::read_fixture("fixtures/update-signing/public-key.b64");
  while (!configured.empty() && configured.back() == '\n') configured.pop_back();
  EXPECT_EQ(configured.size(), 152u);
  // Signing with the fixture's secret key and verifying with the stored public key proves that the
  // two belong together.
  EXPECT_TRUE(verify_minisign("abc", configured, key.sign_file("abc")));
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The folder starts with the dummy program as its only entry. Later tests count one entry to
  // show that no temporary file remains, so anything added here would break them.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-updater-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    exe_ = dir_ / "quillmark";
    std::ofstream(exe_) << "old program";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Settings settings() {
    Settings s;
    // The updater fills in both placeholders, giving /v1/linux-x86_64.json here, the path that
    // publish() serves.
    s.endpoint = server_.base_url() + "/v1/{{target}}-{{arch}}.json";
    s.public_key = key_.public_key_b64();
    s.current_version = "0.9.8";
    s.allow_loopback_http = true;
    s.executable = exe_;
    return s;
  }

  // Offers version 0.9.9, newer than the 0.9.8 in settings(). The signature file is encoded in
  // base64 to fit in the JSON. The archive itself is not served here: a test that downloads must
  // set a reply for /release too.
  void publish(const std::string& signature_file) {
    server_.reply("/v1/linux-x86_64.json", 200,
                  R"({"version":"0.9.9","pub_date":"2024-05-01T10:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                      server_.base_url() + R"(/release","signature":")" + testing::b64(signature_file) + R"("}}})");
  }

  std::string read_exe() {
    std::ifstream in(exe_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TestServer server_;
  // A new key for each test, so a signature made in one test cannot verify in another.
  SigningKey key_ = SigningKey::generate();
  std::filesystem::path dir_, exe_;
};

TEST_F(UpdaterTest, ChecksDownloadsWithProgressAndInstalls) {
  // The three parts add up to 3500 bytes, and their different letters would expose chunks joined
  // in the wrong order.
  std::string archive = std::string(1000, 'a') + std::string(2000, 'b') + std::string(500, 'c');
  publish(key_.sign_file(archive));
  server_.reply_chunks("/release", {archive.substr(0, 1000), archive.substr(1000, 2000), archive.substr(3000)}, true);

  auto updater = Updater::build(settings());
  ASSERT_TRUE(updater) << updater.error();
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.9.9");
  // The platform of the build, which on this machine is the one it runs on.
  struct utsname machine;
  ASSERT_EQ(::uname(&machine), 0);
  // The requested path must name the running machine's architecture, which ties the filled-in
  // placeholder to the system's own answer.
  EXPECT_EQ(server_.requested().front(), std::string("/v1/linux-") + machine.machine + ".json");

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
  auto bytes = updater->download(**found, [&](std::uint64_t n, std::optional<std::uint64_t> total) {
    chunks.emplace_back(n, total);
  });
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, archive);
  using Chunk = std::pair<std::uint64_t, std::optional<std::uint64_t>>;
  // The first number is the size of each chunk, not a running sum, so a progress display has to
  // add them up: 1000, 3000, 3500. The second is the full length.
  EXPECT_EQ(chunks, (std::vector<Chunk>{{1000, 3500}, {2000, 3500}, {500, 3500}}));

  auto installed = updater->install(*bytes);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, exe_);
  EXPECT_EQ(read_exe(), archive);
  // The dummy program was created as an ordinary file without execute permission, so install must
  // have set it.
  EXPECT_EQ(std::filesystem::status(exe_).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
  // Only the program is left: no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(UpdaterTest, StreamWithoutLengthReportsNoTotal) {
  std::string archive(3000, 'z');
  publish(key_.sign_file(archive, false));
  // The last argument leaves out the length, so the total has to be absent, not zero.
  server_.reply_chunks("/release", {archive.substr(0, 1500), archive.substr(1500)}, false);
  auto updater = Updater::build(settings());
  ASSERT_TRUE(updater);
  auto found = updater->check();
  ASSERT_TRUE(found && found->has_value());
  int calls = 0;
  auto bytes = updater->download(**found, [&](std::uint64_t, std::optional<std::uint64_t> total) {
    ++calls;
    EXPECT_FALSE(total);
  });
  ASSERT_TRUE(bytes) << bytes.error();
  // Without this the check inside the callback could pass simply by never running.
  EXPECT_GT(calls, 0);
}

TEST_F(UpdaterTest, RefusesBadSignaturesAndErrorStatus) {
  std::string archive = "new program";
  auto stranger = SigningKey::generate();
  // Sharing the id gets the stranger past the id comparison, as in the minisign test above.
  stranger.key_id = key_.key_id;
  publish(stranger.sign_file(archive));
  server_.reply("/release", 200, archive, "application/octet-stream");
  auto updater = Updater::build(settings());
  ASSERT_TRUE(updater);
  // The check succeeds despite the bad signature, because the signature is only verified once the
  // bytes are downloaded.
  auto found = updater->check();
  ASSERT_TRUE(found && found->has_value());
  // An empty callback is allowed when no progress is wanted.
  auto bytes = updater->download(**found, {});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "The update signature is not valid");
  EXPECT_EQ(read_exe(), "old program");

  server_.reply("/release", 404, "gone", "text/plain");
  bool progressed = false;
  // The update found earlier is used again. The body of the error page must not be reported as
  // progress.
  bytes = updater->download(**found, [&](auto, auto) { progressed = true; });
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "Download request failed with status: 404");
  EXPECT_FALSE(progressed);
}

TEST_F(UpdaterTest, CheckFailuresAndBuildRules) {
  auto updater = Updater::build(settings());
  ASSERT_TRUE(updater);
  auto missing = updater->check();  // nothing published: 404
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("status 404"), std::string::npos);

  server_.reply("/v1/linux-x86_64.json", 200, R"({"version":"0.9.8","platforms":{}})");
  auto none = updater->check();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // Plain HTTP only where a test build allows it, and only on loopback.
  auto s = settings();
  s.allow_loopback_http = false;
  EXPECT_FALSE(Updater::build(s));
  s = settings();
  // Plain HTTP to another host is refused even though the loopback flag is set.
  s.endpoint = "http://example.com/v1/{{target}}-{{arch}}.json";
  EXPECT_FALSE(Updater::build(s));
  s = settings();
  s.public_key = "";
  EXPECT_FALSE(Updater::build(s));
  s = settings();
  s.endpoint = "http://127.0.0.1:1/v1/x.json";
  // Building makes no connection, so an unreachable server shows up only in check.
  auto offline = Updater::build(s)->check();
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().starts_with("Could not fetch the update manifest: ")) << offline.error();
}

TEST_F(UpdaterTest, ReplaceFailsCleanlyInAReadOnlyPlace) {
  // The parent folder does not exist and is not created, so the error carries the system's own
  // text.
  auto r = replace_executable(dir_ / "missing-folder" / "quillmark", "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("os error"), std::string::npos);
}

TEST_F(UpdaterTest, InstallRefusalNamesWhereTheProgramRunsFrom) {
  const std::string mac_disk = "Quillmark is running from the installer disk, so it can't be updated there.";
  // /proc takes no new file, not even from an administrator.
  const std::string cannot_write = "Quillmark is running from /proc, a folder it can't write to, so it can't be "
                                   "updated there. Quit Quillmark, move it to a folder you can write to (such as "
                                   "~/.local/bin in your home folder), then open it from there and update again. "
                                   "Your data stays as it is.";
  // An empty text marks a program that may be updated in place. The two macOS paths are recognised
  // by their form and need not exist on the test machine.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {exe_, ""},
      {"/proc/quillmark", cannot_write},
      {"/Volumes/Quillmark/Quillmark.app/Contents/MacOS/quillmark", mac_disk},
      {"/private/var/folders/x/AppTranslocation/ABC/d/Quillmark.app/quillmark", mac_disk},
  };
  for (const auto& [exe, text] : cases) {
    auto refused = install_refusal(exe);
    if (text.empty()) EXPECT_EQ(refused, std::nullopt) << exe;
    else EXPECT_TRUE(refused && refused->starts_with(text)) << exe << ": " << refused.value_or("(none)");
  }
  // The probe leaves nothing behind in a folder it could write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe_.parent_path()), {}), 1);
}

TEST(PendingTest, HoldsOneUpdateAndRefusesWhenPoisoned) {
  Pending p;
  auto empty = p.take();
  ASSERT_TRUE(empty);
  // Nothing held is a success with an empty value, which callers must tell apart from the failure
  // after poisoning.
  EXPECT_FALSE(empty->has_value());
  Update u;
  u.version = "0.9.9";
  ASSERT_TRUE(p.put(u));
  auto held = p.take();
  ASSERT_TRUE(held && held->has_value());
  EXPECT_EQ((*held)->version, "0.9.9");
  EXPECT_FALSE(p.take()->has_value());  // taken means gone
  // From here on both storing and taking fail, so a caller has to check the result before looking
  // for an update inside it.
  p.poison();
  EXPECT_FALSE(p.put(u));
  EXPECT_FALSE(p.take());
}

}  // namespace
}  // namespace quillmark::desktop::updates
