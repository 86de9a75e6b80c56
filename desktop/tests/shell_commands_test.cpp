// The shell's own commands through the dispatcher, with the test shell standing in for
// the window: version, quit, feedback links, folders, the backdrop picker, the feedback
// message and the update check and install against loopback servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "desktop/app_state.h"
#include "desktop/config.h"
#include "desktop/network_settings.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"
#include "desktop_testing/test_server.h"
#include "desktop_testing/test_signing.h"
#include "desktop/updates.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::show;

// A file that cannot be opened gives an empty string; the machine-id check further down relies on
// that.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next line runs. Existing content is replaced, and a failed write goes unreported.
void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied before setenv, because the pointer from getenv may not survive the
  // change. The name is kept as a pointer, so it must outlive the object; the tests pass literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set before, which differs from set to an empty text: the
  // destructor then removes the variable instead of writing "".
  std::optional<std::string> old_;
};

// Each test gets its own shell, app and dispatcher with the default commands. setup_app is not
// called here, so tests of commands that need the workspace call it first.
class ShellCommandsTest : public ::testing::Test {
 protected:
  // The folder is declared first because the shell's two paths are taken from it. Downloads is
  // created, while the data folder is left for setup_app or the test.
  ShellCommandsTest() : shell_(dir_.path() / "data", dir_.path() / "Downloads"), app_(shell_), dispatcher_(app_) {
    fs::create_directories(downloads());
  }
  fs::path downloads() const { return dir_.path() / "Downloads"; }
  // Sends the arguments as JSON text and flattens the reply to one string: "ok:" with the JSON
  // value, "bytes:" with a length, or "error:" with the message.
  std::string run(const std::string& name, const std::string& args = "{}") {
    return show(call(dispatcher_, name, args));
  }

  testing::TempDir dir_;
  TestShell shell_;
  App app_;
  Dispatcher dispatcher_;
};

TEST_F(ShellCommandsTest, VersionAndQuit) {
  // No setup_app has run, so this also shows that both commands answer without the workspace.
  EXPECT_EQ(run("app_version"), "ok:\"0.9.8\"");
  EXPECT_EQ(run("quit_app"), "ok:null");
  // The shell records the request instead of ending the process, so the exit code asked for can be
  // checked.
  EXPECT_EQ(shell_.exit_requests(), std::vector<int>{0});
}

TEST_F(ShellCommandsTest, QuitEndsTheProcessWhenTheEventLoopCannotTakeIt) {
  // The threadsafe style runs the test binary afresh for the child process, so threads already
  // started in this one do not disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shell_.set_exit_deliverable(false);
  // The command runs in that child, which has to end with code 0 by itself, as the shell is set to
  // refuse the request.
  EXPECT_EXIT(run("quit_app"), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellCommandsTest, FeedbackLinks) {
  // Address and site are read from the configuration, so the expected links follow the values the
  // program was built with.
  const std::string email(config::support_email());
  const std::string site(config::website_url());
  // The page sends a short target name and gets a fixed link opened; it cannot pass an address of
  // its own.
  const std::pair<const char*, std::string> links[] = {
      {"mail", "mailto:" + email + "?subject=Quillmark%20feedback"},
      {"gmail", "https://mail.google.com/mail/?view=cm&fs=1&to=" + email + "&su=Quillmark%20feedback"},
      {"outlook", "https://outlook.live.com/mail/0/deeplink/compose?to=" + email + "&subject=Quillmark%20feedback"},
      {"migration", "mailto:" + email + "?subject=Quillmark%20data%20update%20failed"},
      {"terms", site + "/terms"},
      {"privacy", site + "/privacy"},
      {"support", "mailto:" + email + "?subject=Quillmark%20support"},
  };
  std::vector<std::string> expected;
  for (const auto& [target, link] : links) {
    EXPECT_EQ(run("open_feedback", std::string(R"({"target":")") + target + "\"}"), "ok:null") << target;
    expected.push_back(link);
  }
  EXPECT_EQ(shell_.opened(), expected);

  // Names match exactly: another case, a space at either end and an empty name are all refused.
  for (const char* target : {"Mail", " mail", "mail ", "", "website"})
    EXPECT_EQ(run("open_feedback", std::string(R"({"target":")") + target + "\"}"), "error:Unknown feedback link")
        << target;
  // The refused names opened nothing, so the count is still that of the accepted ones.
  EXPECT_EQ(shell_.opened().size(), expected.size());

  // The opener's own text is passed on unchanged here, whereas the folder commands put "The folder
  // could not be opened: " before it.
  shell_.set_open_result(std::unexpected(std::string("No such file or directory (os error 2)")));
  EXPECT_EQ(run("open_feedback", R"({"target":"mail"})"), "error:No such file or directory (os error 2)");
  EXPECT_EQ(run("open_feedback", "{}"),
            "error:invalid args `target` for command `open_feedback`: command open_feedback missing required key target");
}

TEST_F(ShellCommandsTest, ShowInFolderAcceptsOnlyFilesDirectlyInDownloads) {
  write_file(downloads() / "a.csv", "x");
  fs::create_directories(downloads() / "sub");
  write_file(downloads() / "sub" / "b.csv", "x");
  write_file(dir_.path() / "elsewhere.png", "x");
  fs::create_symlink(dir_.path() / "elsewhere.png", downloads() / "link.png");

  const std::string refused = "error:Only files saved to Downloads can be shown";
  // The path is judged by the folder it names, not by where a link leads: link.png counts as in
  // Downloads although its target lies outside. A doubled slash does no harm, but a file one level
  // down, a folder, a missing file, a relative path and an unexpanded ~ are refused.
  const std::pair<std::string, std::string> cases[] = {
      {(downloads() / "a.csv").string(), "ok:{\"success\":true}"},
      {downloads().string() + "//a.csv", "ok:{\"success\":true}"},
      {(downloads() / "link.png").string(), "ok:{\"success\":true}"},
      {(downloads() / "sub" / "b.csv").string(), refused},
      {downloads().string(), refused},
      {(downloads() / "sub").string(), refused},
      {(downloads() / "missing.csv").string(), refused},
      {"~/Downloads/a.csv", refused},
      {"a.csv", refused},
      {"", refused},
      {(dir_.path() / "elsewhere.png").string(), refused},
  };
  std::vector<fs::path> revealed;
  for (const auto& [path, reply] : cases) {
    boost::json::object args{{"path", path}};
    EXPECT_EQ(run("show_in_folder", boost::json::serialize(args)), reply) << path;
    // What is revealed for link.png is the link itself, not its target, and refused paths add
    // nothing to the list.
    if (reply.starts_with("ok")) revealed.emplace_back(path);
  }
  EXPECT_EQ(shell_.revealed(), revealed);

  shell_.set_open_result(std::unexpected(std::string("xdg-open failed")));
  EXPECT_EQ(run("show_in_folder", boost::json::serialize(boost::json::object{{"path", (downloads() / "a.csv").string()}})),
            "error:The folder could not be opened: xdg-open failed");
  // The opener is still set to fail, so this text also shows that the Downloads folder is looked
  // up first.
  shell_.set_downloads_dir(std::nullopt);
  EXPECT_EQ(run("show_in_folder", boost::json::serialize(boost::json::object{{"path", (downloads() / "a.csv").string()}})),
            "error:The Downloads folder could not be found");
}

TEST_F(ShellCommandsTest, ShowDataFolder) {
  // The folder need not exist.
  EXPECT_EQ(run("show_data_folder"), "ok:{\"success\":true}");
  EXPECT_EQ(shell_.opened(), std::vector<std::string>{(dir_.path() / "data").string()});
  shell_.set_open_result(std::unexpected(std::string("cannot start")));
  EXPECT_EQ(run("show_data_folder"), "error:The folder could not be opened: cannot start");
  // Here too the folder is looked up before the opener, which is still set to fail, gets a call.
  shell_.set_data_dir(std::nullopt);
  EXPECT_EQ(run("show_data_folder"), "error:The data folder could not be found");
}

TEST_F(ShellCommandsTest, BackdropPicker) {
  // Cancelled: an empty raw reply.
  EXPECT_EQ(run("pick_backdrop_image"), "bytes:0");
  // One command shows one dialog; its title and its single file filter are checked below.
  ASSERT_EQ(shell_.picks().size(), 1u);
  EXPECT_EQ(shell_.picks()[0].first, "Choose a background image");
  ASSERT_EQ(shell_.picks()[0].second.size(), 1u);
  EXPECT_EQ(shell_.picks()[0].second[0].name, "Images");
  EXPECT_EQ(shell_.picks()[0].second[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif"}));

  // The bytes as they are (not checked to be an image), through a link as well.
  const fs::path text = dir_.path() / "notes.png";
  write_file(text, "not an image");
  fs::create_symlink(text, dir_.path() / "link.png");
  // A pick has three outcomes: a path, an empty optional for a cancelled dialog, and an error when
  // the dialog itself fails. The untouched shell answers as if cancelled.
  shell_.set_pick_result(std::optional<fs::path>(dir_.path() / "link.png"));
  auto reply = call(dispatcher_, "pick_backdrop_image");
  ASSERT_EQ(reply.kind, ReplyMessage::Kind::Bytes);
  EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.end()), "not an image");

  const fs::path big = dir_.path() / "big.jpg";
  write_file(big, "");
  // Growing an empty file sets its length without writing the data, which keeps the test of the
  // limit cheap. 41,943,040 is 40 × 1,048,576 and the largest size accepted; one byte more is
  // refused.
  fs::resize_file(big, 41'943'040);
  shell_.set_pick_result(std::optional<fs::path>(big));
  EXPECT_EQ(run("pick_backdrop_image"), "bytes:41943040");
  fs::resize_file(big, 41'943'041);
  EXPECT_EQ(run("pick_backdrop_image"), "error:That image is too large. Try one under 30 MB.");

  // The chosen file may vanish before it is read. The system's reason then follows a fixed
  // opening, while an error from the dialog, as below, is passed on as it is.
  shell_.set_pick_result(std::optional<fs::path>(dir_.path() / "gone.png"));
  EXPECT_EQ(run("pick_backdrop_image"), "error:That image could not be read: No such file or directory (os error 2)");
  shell_.set_pick_result(std::unexpected(std::string("The chosen file is not on this computer")));
  EXPECT_EQ(run("pick_backdrop_image"), "error:The chosen file is not on this computer");
}

// ---- Workspace settings ----------------------------------------------------------------

TEST_F(ShellCommandsTest, UserSettingsRoundTrip) {
  // Settings live in the workspace database, so the state has to be in place before these commands
  // run.
  ASSERT_TRUE(setup_app(app_));
  EXPECT_EQ(run("get_user_settings"), "ok:{}");
  EXPECT_EQ(run("save_user_setting", R"({"key":"tradingDayStart","value":"18:00"})"), "ok:{\"success\":true}");
  // A null is a value to be stored and comes back from get_user_settings; leaving the value key
  // out is an error, as shown further down.
  EXPECT_EQ(run("save_user_setting", R"({"key":"displayName","value":null})"), "ok:{\"success\":true}");
  // The keys z and a are out of alphabetical order on purpose: the value must come back in the
  // order it was sent.
  EXPECT_EQ(run("save_user_setting", R"({"key":"sessionWindows","value":{"z":1,"a":[true,2.5]}})"),
            "ok:{\"success\":true}");
  // Read by its owner only.
  EXPECT_EQ(run("save_user_setting", R"({"key":"timeShiftUndo","value":{"accountId":"a"}})"), "ok:{\"success\":true}");
  // Keys may be 1 to 200 characters long, so 200 passes while 201 and the empty key are refused.
  const std::string k200(200, 'k');
  EXPECT_EQ(run("save_user_setting", R"({"key":")" + k200 + R"(","value":1})"), "ok:{\"success\":true}");
  EXPECT_EQ(run("save_user_setting", R"({"key":")" + std::string(201, 'k') + R"(","value":1})"),
            "error:Invalid settings key");
  EXPECT_EQ(run("save_user_setting", R"({"key":"","value":1})"), "error:Invalid settings key");
  EXPECT_EQ(run("save_user_setting", R"({"key":"tradingDayStart"})"),
            "error:invalid args `value` for command `save_user_setting`: command save_user_setting missing required key value");
  EXPECT_EQ(run("save_user_setting", R"({"value":1})"),
            "error:invalid args `key` for command `save_user_setting`: command save_user_setting missing required key key");

  // Holds the accepted settings in the order they were first saved. timeShiftUndo was stored but
  // is held back from this reply, and the refused keys left no trace.
  EXPECT_EQ(run("get_user_settings"),
            R"(ok:{"tradingDayStart":"18:00","displayName":null,"sessionWindows":{"z":1,"a":[true,2.5]},")" + k200 +
                R"(":1})");
}

// ---- Feedback message ------------------------------------------------------------------

class FeedbackCommandTest : public ShellCommandsTest {
 protected:
  void SetUp() override {
    // The server address is changed through an environment variable, which needs a build with the
    // test hooks. A skip in SetUp also skips the test body.
    if (!network::test_hooks()) GTEST_SKIP() << "needs a build with QUILLMARK_TEST_HOOKS";
    ASSERT_TRUE(setup_app(app_));
  }
  testing::TestServer server_;
};

TEST_F(FeedbackCommandTest, RepliesAndTexts) {
  const std::string email(config::support_email());
  const std::string unreachable = "error:Couldn't reach Quillmark. Check your internet connection, or email " + email + ".";
  ScopedEnv base("QUILLMARK_API_BASE_URL", server_.base_url());
  // The spaces around the address and the message are there to be trimmed; the body checked below
  // shows the result.
  const std::string args = R"({"email":"  trader@example.test ","message":" Loving it.\nOne idea: \n"})";

  server_.reply("/v1/feedback", 200, R"({"id":"f1"})");
  EXPECT_EQ(run("send_feedback", args), "ok:null");
  // A message in the server's error reply is shown to the user as it stands. The 503 reply below
  // has just a code, so the general text takes its place.
  server_.reply("/v1/feedback", 422, R"({"error":{"code":"bad_email","message":"Check the address."}})");
  EXPECT_EQ(run("send_feedback", args), "error:Check the address.");
  server_.reply("/v1/feedback", 503, R"({"error":{"code":"down"}})");
  EXPECT_EQ(run("send_feedback", args), "error:The message couldn't be sent.");
  // A success status is not enough: a body that is not the expected JSON, such as a sign-in page
  // from a network, counts as not reaching the service.
  server_.reply("/v1/feedback", 200, "<html>ok</html>", "text/html");
  EXPECT_EQ(run("send_feedback", args), unreachable);
  {
    // Overrides the address for this block and puts the test server's back afterwards. Nothing is
    // expected to listen on port 1, so the connection fails at once.
    ScopedEnv offline("QUILLMARK_API_BASE_URL", "http://127.0.0.1:1");
    EXPECT_EQ(run("send_feedback", args), unreachable);
  }

  auto posted = server_.posted();
  // Five messages were sent but the offline one did not get to this server, which leaves four.
  ASSERT_EQ(posted.size(), 4u);
  auto body = boost::json::parse(posted[0]).as_object();
  // Collects the keys in the order sent, so an added, missing or moved field fails the comparison.
  std::vector<std::string> keys;
  for (auto& kv : body) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"machine_hash", "email", "message", "app_version", "system"}));
  EXPECT_EQ(body["email"], "trader@example.test");
  // Trimming is limited to the ends: the inner line break stays, while the leading space and the
  // final space and newline go.
  EXPECT_EQ(body["message"], "Loving it.\nOne idea:");
  EXPECT_EQ(body["app_version"], "0.9.8");
  EXPECT_EQ(body["system"], "linux x86_64");
  std::string machine_hash(body["machine_hash"].as_string());
  EXPECT_EQ(machine_hash.size(), 64u);
  // The first 32 characters are the machine's id without its newline. The hash sent must not
  // contain it in the clear.
  std::string raw_id = read_file("/etc/machine-id").substr(0, 32);
  // Needed where the file is missing: searching for an empty text succeeds at position 0, and the
  // check would fail for no reason.
  if (!raw_id.empty()) {
    EXPECT_EQ(machine_hash.find(raw_id), std::string::npos);
  }
}

// ---- Updates ---------------------------------------------------------------------------

class UpdateCommandTest : public ShellCommandsTest {
 protected:
  void SetUp() override {
    if (!network::test_hooks()) GTEST_SKIP() << "needs a build with QUILLMARK_TEST_HOOKS";
    // The program to be replaced gets a folder of its own, so that a test can count the entries
    // and spot leftovers.
    install_dir_ = dir_.path() / "bin";
    fs::create_directories(install_dir_);
    exe_ = install_dir_ / "quillmark";
    write_file(exe_, "old program");
    // The updater fills in the placeholders, which turns the path into /v1/linux-x86_64.json, the
    // one that publish() answers.
    endpoint_.emplace("QUILLMARK_UPDATE_ENDPOINT", server_.base_url() + "/v1/{{target}}-{{arch}}.json");
    // Points the install at the temporary file instead of the running test binary.
    executable_.emplace("QUILLMARK_UPDATE_EXECUTABLE", exe_.string());
  }

  // Publishes 0.9.9 without notes, signed by `key` (the test build trusts the fixture key).
  void publish(const std::string& archive, const testing::SigningKey& key) {
    // Announces the update but does not serve it: a test that installs must set the reply for
    // /quillmark-0.9.9 itself. The signature covers the archive's bytes, so both must come from
    // the same string.
    server_.reply("/v1/linux-x86_64.json", 200,
                  R"({"version":"0.9.9","pub_date":"2024-06-01T08:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                      server_.base_url() + R"(/quillmark-0.9.9","signature":")" +
                      testing::b64(key.sign_file(archive)) + R"("}}})");
  }

  testing::TestServer server_;
  fs::path install_dir_, exe_;
  // Optional because the values are known just when SetUp runs. The variables get their old values
  // back when the fixture is destroyed.
  std::optional<ScopedEnv> endpoint_, executable_;
};

TEST_F(UpdateCommandTest, CheckThenInstallWithProgressThenRestart) {
  // Three runs of different digits and lengths, 3,500 bytes in all, so a lost, repeated or swapped
  // chunk shows up in the installed file.
  const std::string archive = std::string(1000, '1') + std::string(2000, '2') + std::string(500, '3');
  publish(archive, testing::SigningKey::fixture());
  server_.reply_chunks("/quillmark-0.9.9", {archive.substr(0, 1000), archive.substr(1000, 2000), archive.substr(3000)},
                       true);

  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  // The real shells do not come back from a restart; the test shell does, and the call
  // then ends quietly.
  EXPECT_EQ(run("install_update"), "ok:null");
  EXPECT_EQ(shell_.restarts(), 1);
  // The downloaded bytes become the program as they are, with no unpacking.
  EXPECT_EQ(read_file(exe_), archive);
  std::vector<std::string> progress;
  for (const auto& e : shell_.events()) {
    EXPECT_EQ(e.name, "update-progress");
    progress.push_back(e.payload_json);
  }
  // The amounts are running totals, not chunk sizes: 1000, then 1000 + 2000 = 3000, then 3000 +
  // 500 = 3500.
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"downloaded":1000,"total":3500})",
                                                R"({"downloaded":3000,"total":3500})",
                                                R"({"downloaded":3500,"total":3500})"}));
  // An install uses up the update that was found, so another one needs a new check.
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");
}

TEST_F(UpdateCommandTest, BadSignatureWritesNothingAndEmptiesTheSlot) {
  const std::string archive = "program signed by someone else";
  auto stranger = testing::SigningKey::generate();
  // With the trusted key's id on a different key, the mismatch cannot be noticed from the id; the
  // signature itself has to fail.
  stranger.key_id = testing::SigningKey::fixture().key_id;
  publish(archive, stranger);
  server_.reply("/quillmark-0.9.9", 200, archive, "application/octet-stream");

  // The check still reports the update, as the signature is tested against the archive during the
  // install.
  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  std::string reply = run("install_update");
  EXPECT_TRUE(reply.starts_with("error:The update could not be downloaded: ")) << reply;
  EXPECT_EQ(read_file(exe_), "old program");
  // The old program is the sole entry, so no partial download was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), {}), 1);
  EXPECT_EQ(shell_.restarts(), 0);
  // A failed install empties the slot as well, so the same bad update cannot be tried again
  // without a new check.
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");
}

TEST_F(UpdateCommandTest, NoNewerVersionEmptiesTheSlotAndFailuresKeepIt) {
  // No archive is served, because none of the installs in this test gets as far as a download.
  publish("x", testing::SigningKey::fixture());
  EXPECT_EQ(run("check_update"), R"(ok:{"version":"0.9.9","notes":null})");
  // A failed check leaves the found update in place.
  server_.reply("/v1/linux-x86_64.json", 500, "oops", "text/plain");
  EXPECT_THAT(run("check_update"), ::testing::StartsWith("error:"));
  // 0.9.8 is the running version, so it does not count as newer. The answer is null and the update
  // found earlier is dropped.
  server_.reply("/v1/linux-x86_64.json", 200,
                R"({"version":"0.9.8","notes":"Same","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/x","signature":""}}})");
  EXPECT_EQ(run("check_update"), "ok:null");
  EXPECT_EQ(run("install_update"), "error:No update to install. Check for updates first.");

  // A poisoned slot is reported as busy by both commands, not taken for an empty one.
  app_.values().find<updates::Pending>()->poison();
  EXPECT_EQ(run("check_update"), "error:The updater is busy");
  EXPECT_EQ(run("install_update"), "error:The updater is busy");
}

// ---- The real opener, through the command-line host ------------------------------------

#ifdef QUILLMARK_CLI
int run_cli(const std::vector<std::string>& args, const std::string& path_env) {
  // The child turns into the command-line host, so the altered PATH does not reach the test
  // process.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PATH", path_env.c_str(), 1);
    // Holds pointers into cli and copy, so both must stay alive and unchanged until execv. The
    // copy is needed because execv wants writable strings and args is const.
    std::vector<char*> argv;
    std::string cli = QUILLMARK_CLI;
    argv.push_back(cli.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // The reply on standard output is dropped, while standard error stays visible in the test log.
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Gives the exit code, or -1 when a signal ended the process; 127 means that the program could
  // not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShellCommandsCliTest, OpenFeedbackStartsTheOpenerWithTheExactLinkAndQuitExitsZero) {
  testing::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path record = dir.path() / "opened.txt";
  // A stand-in for xdg-open that writes each argument on a line of its own.
  write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                   ".tmp\" && mv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
  // Without the execute permission the search through PATH would not run the script.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path_env = bin.string() + ":/usr/bin:/bin";
  const std::string data = (dir.path() / "data").string();

  EXPECT_EQ(run_cli({"--data", data, "open_feedback", R"({"target":"mail"})"}, path_env), 0);
  // The opener may still be running when the host exits, so this waits up to 200 × 25 ms = 5
  // seconds. The script writes to a .tmp file and then renames it, so once the record exists it is
  // complete.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // One line means one argument: the link arrived whole, with nothing added or split.
  EXPECT_EQ(read_file(record), "mailto:" + std::string(config::support_email()) + "?subject=Quillmark%20feedback\n");

  // An error reply becomes exit code 1, so scripts can tell a refused target from an opened one.
  EXPECT_EQ(run_cli({"--data", data, "open_feedback", R"({"target":"Mail"})"}, path_env), 1);
  EXPECT_EQ(run_cli({"--data", data, "quit_app"}, path_env), 0);
}
#endif

}  // namespace
}  // namespace quillmark::desktop
