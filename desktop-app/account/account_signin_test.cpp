#include "desktop-app/account/account_signin.h"
#include "desktop-app/account/account_standin_test_support.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/account/keyring.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

// The account screen as the page receives it.
json::Value screen_json(AccountState& state, std::string_view locale) {
  return codec::to_json_value(account_screen(state, locale));
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kClientKey = kStandinClientKey;

TEST(AccountRules, AddressesErrorRepliesAndTokenReplies) {
  AccountState state;
  for (std::string_view good : {"ada@example.com", "a@b.co"}) EXPECT_TRUE(valid_email(good)) << good;
  for (std::string_view bad : {"@example.com", "ada@.example.com", "ada@example.com.", "ada@example",
                               "ada @example.com", "ada.example.com", ""}) {
    EXPECT_FALSE(valid_email(bad)) << bad;
  }

  struct ErrorCase {
    int status;
    std::string body, text;
  } errors[] = {
      {403, R"({"error_description":"Token has expired","msg":"other"})", "Token has expired"},
      {422, R"({"msg":"Signups not allowed"})", "Signups not allowed"},
      {403, "", "HTTP 403"},
      {500, "<html>oops</html>", "HTTP 500"},
      {400, R"({"error_description":7,"msg":null})", "HTTP 400"},
  };
  for (const auto& c : errors) EXPECT_EQ(account_error_text(c.status, c.body), c.text) << c.body;

  const std::int64_t now = 1'700'000'000;
  auto in =
      parse_token_reply(state, *json::parse(R"({"access_token":"a","refresh_token":"r","expires_in":3600})"), now);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->expires_at, now + 3600);
  EXPECT_EQ(copy_account_tokens(state).value()->access_token, "a");
  auto fraction =
      parse_token_reply(state, *json::parse(R"({"access_token":"a","refresh_token":"r","expires_at":1.5})"), now);
  EXPECT_EQ(fraction->expires_at, std::nullopt);
  auto at = parse_token_reply(
      state, *json::parse(R"({"access_token":"a","refresh_token":"r","expires_at":5,"expires_in":9})"), now);
  EXPECT_EQ(at->expires_at, 5);
  EXPECT_EQ(parse_token_reply(state, *json::parse(R"({"access_token":"a"})"), now).error().display(),
            "the reply had no refresh token");
  EXPECT_EQ(parse_token_reply(state, *json::parse(R"(["a"])"), now).error().display(), "the reply had no access token");

  EXPECT_TRUE(token_due(std::nullopt, now));
  EXPECT_TRUE(token_due(AccountTokens{"a", std::nullopt}, now));
  EXPECT_TRUE(token_due(AccountTokens{"a", now + 299}, now));
  EXPECT_FALSE(token_due(AccountTokens{"a", now + 300}, now));
  reset_account_states(state);
}

TEST(AccountRules, TheEndpointIsASettingOfEachEdition) {
  AccountState state;
  testing::ScopedEnv env;
  env.unset("QM_ACCOUNT_TALLYFERN_URL");
  env.unset("QM_ACCOUNT_TALLYFERN_KEY");
  EXPECT_FALSE(account_service_endpoint(6));
  env.set("QM_ACCOUNT_TALLYFERN_URL", "https://abcdefghijklmnopqrst.example.co/");
  EXPECT_FALSE(account_service_endpoint(6)) << "no key";
  env.set("QM_ACCOUNT_TALLYFERN_KEY", std::string(kClientKey));
  env.set("QM_ACCOUNT_TALLYFERN_SITE", "https://tallyfern.example");
  auto endpoint = account_service_endpoint(6);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->base, "https://abcdefghijklmnopqrst.example.co");
  EXPECT_EQ(endpoint->product, "tallyfern");
  EXPECT_EQ(endpoint->site, "https://tallyfern.example");
  for (unsigned edition : {0u, 1u, 3u, 7u}) EXPECT_FALSE(account_service_endpoint(edition)) << edition;
  env.set("QM_ACCOUNT_PENNYROOK_URL", "https://p.example");
  env.set("QM_ACCOUNT_PENNYROOK_KEY", "k");
  EXPECT_EQ(account_service_endpoint(4)->product, "pennyrook");
  // Codes and tokens never travel in the clear to another machine.
  env.set("QM_ACCOUNT_TALLYFERN_URL", "http://accounts.example");
  EXPECT_FALSE(account_service_endpoint(6));
  EXPECT_EQ(account_send_code(state, "ada@example.com").error().display(), kNoAccountText);
  EXPECT_EQ(account_verify(state, "ada@example.com", "1").error().display(), kNoAccountText);
  const json::Value screen = screen_json(state, "en");
  EXPECT_EQ(json::to_text(*screen.find("can_sign_in")), "false");
  EXPECT_EQ(json::to_text(*screen.find("signed_in")), "false");
}

// The account service's stand-in, its script, and the settings that name it.
class AccountService : public ::testing::Test {
 protected:
  void script(std::string text) { service_.script(std::move(text)); }
  std::vector<json::Value> requests() const { return service_.requests(); }
  static std::string body_of(const json::Value& request) { return AccountStandinRun::body_of(request); }
  void sign_in() { service_.sign_in(); }
  AccountState& state() { return service_.state(); }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::TempDir dir_;
  AccountStandinRun service_{dir_.path() / "account"};
};

TEST_F(AccountService, SignsInWithACodeAndStaysSignedInAcrossAStart) {
  ASSERT_TRUE(account_send_code(state(), "  ada@example.com \n"));
  EXPECT_EQ(account_verify(state(), "ada@example.com", "000000").error().display(), "Token has expired or is invalid");
  EXPECT_FALSE(load_stored_sign_in()) << "a refused code keeps nothing";
  ASSERT_TRUE(account_verify(state(), " ada@example.com ", " 424242 "));

  auto sent = requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["path"].as_string(), "/auth/v1/otp");
  EXPECT_EQ(body_of(sent[0]),
            R"({"create_user":true,"data":{"signup_source":"app_windows"},"email":"ada@example.com"})");
  EXPECT_EQ(sent[0]["apikey"].as_string(), kClientKey);
  EXPECT_EQ(body_of(sent[2]), R"({"email":"ada@example.com","token":"424242","type":"email"})");

  // Kept sealed, never plain: the file does not show the token.
  const auto stored = load_stored_sign_in();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->email, "ada@example.com");
  EXPECT_TRUE(stored->refresh_token.starts_with("rt-1-"));
  const std::string file = slurp(sealed_sign_in_path());
  EXPECT_TRUE(file.starts_with("qm-sealed:v1:"));
  EXPECT_EQ(file.find(stored->refresh_token), std::string::npos);
  const auto tokens = copy_account_tokens(state()).value();
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->access_token, "at-1");
  EXPECT_NEAR(static_cast<double>(*tokens->expires_at), static_cast<double>(unix_now_secs() + 3600), 5.0);

  // The screen: a fresh token is not refreshed.
  json::Value screen = screen_json(state(), "en");
  EXPECT_EQ(
      json::to_text(screen),
      R"({"can_sign_in":true,"email":"ada@example.com","error":null,"favour":null,"language_offered":false,)"
      R"("signed_in":true,"words":{"closing_line":"Your deals never reach our servers.",)"
      R"("code_label":"Code","code_sent":"We sent a code to {address}.","different_address":"Use a different address",)"
      R"("email_invalid":"That doesn't look like an email address.","email_label":"Email",)"
      R"("email_me_code":"Email me a code","email_prompt":"Sign in with your email address.",)"
      R"("favour_not_saved":"Your choice could not be saved. Try again.","favour_title":"",)"
      R"("link_note":"Or open the link in the email on this computer.",)"
      R"("sign_in":"Sign in","sign_in_hint":"If you were invited to a team, use the address the invite went to.",)"
      R"("sign_out":"Sign out","signed_in_as":"Signed in as ada@example.com",)"
      R"("signed_out_heading":"Sign in with your work email","title":"Your account"}})");
  EXPECT_EQ(requests().size(), 3u);

  // A new start knows no access token: the screen refreshes once, and the
  // rotated refresh token is what is kept.
  *state().tokens.lock() = std::nullopt;
  screen = screen_json(state(), "en");
  EXPECT_TRUE(screen["error"].is_null()) << json::to_text(screen["error"]);
  sent = requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3]["path"].as_string(), "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(body_of(sent[3]), R"({"refresh_token":")" + stored->refresh_token + "\"}");
  EXPECT_TRUE(load_stored_sign_in()->refresh_token.starts_with("rt-2-"));
  EXPECT_EQ(copy_account_tokens(state()).value()->access_token, "at-2");
  screen_json(state(), "en");
  EXPECT_EQ(requests().size(), 4u);

  forget_account_sign_in(state());
  EXPECT_FALSE(load_stored_sign_in());
  EXPECT_FALSE(copy_account_tokens(state()).value());
  EXPECT_EQ(json::to_text(screen_json(state(), "en")["signed_in"]), "false");
}

TEST_F(AccountService, RefreshesRunOneAfterAnotherEachWithTheNewestToken) {
  sign_in();
  const StoredSignIn first = *load_stored_sign_in();
  const auto endpoint = *account_service_endpoint(kTallyfernEdition);
  qm::Result<TokenReply> a, b;
  std::thread one([&] { a = refresh_account_tokens(state(), endpoint, first); });
  std::thread two([&] { b = refresh_account_tokens(state(), endpoint, first); });
  one.join();
  two.join();
  ASSERT_TRUE(a) << a.error().display();
  ASSERT_TRUE(b) << b.error().display();
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 4u);
  // The second sent the token the first one stored, not the stale one it
  // was given (the service would have refused that one).
  const std::string second_sent = body_of(sent[3]);
  const TokenReply& later = second_sent.find(a->refresh_token) != std::string::npos ? *b : *a;
  const TokenReply& earlier = &later == &*a ? *b : *a;
  EXPECT_EQ(second_sent, R"({"refresh_token":")" + earlier.refresh_token + "\"}");
  EXPECT_EQ(load_stored_sign_in()->refresh_token, later.refresh_token);
}

TEST_F(AccountService, RefusalsMissingTokensAndStallsGiveTheirTexts) {
  EXPECT_EQ(account_send_code(state(), "ada@example").error().display(), "invalid-email");
  EXPECT_TRUE(requests().empty()) << "a bad address sends nothing";

  script(R"({"code":"424242","omit":"refresh_token"})");
  ASSERT_TRUE(account_send_code(state(), "ada@example.com"));
  EXPECT_EQ(account_verify(state(), "ada@example.com", "424242").error().display(), "the reply had no refresh token");
  EXPECT_FALSE(load_stored_sign_in());

  script(R"({"code":"424242"})");
  sign_in();
  // A refused refresh token: the screen stays signed in and says why.
  script(
      R"({"queue":[{"status":400,"body":"{\"error\":\"invalid_grant\",\"error_description\":\"Invalid Refresh Token\"}"}]})");
  json::Value screen = screen_json(state(), "en");
  EXPECT_EQ(json::to_text(screen["signed_in"]), "true");
  EXPECT_EQ(screen["error"].as_string(), "Invalid Refresh Token");

  // A service that does not answer in time.
  state().time_limit = 300ms;
  script(R"({"stall_ms":1500})");
  const auto before = std::chrono::steady_clock::now();
  auto stalled = account_send_code(state(), "ada@example.com");
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().display().find("timed out"), std::string::npos) << stalled.error().display();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1200ms);
  script(R"({})");
  std::this_thread::sleep_for(1500ms);  // the stand-in's stalled answer ends
}

TEST_F(AccountService, ARotatedTokenThatCannotBeKeptIsShownAndStillUsed) {
  sign_in();
  // A full disk: the rotated token cannot be kept.
  std::optional<testing::FileSizeLimit> full(16);
  *state().tokens.lock() = std::nullopt;
  json::Value screen = screen_json(state(), "en");
  ASSERT_TRUE(screen["error"].is_string());
  EXPECT_TRUE(screen["error"].as_string().starts_with("the new sign-in could not be kept on this computer: "))
      << screen["error"].as_string();
  EXPECT_EQ(json::to_text(screen["signed_in"]), "true");

  // The next refresh uses the token held in memory (the kept one is spent).
  *state().tokens.lock() = std::nullopt;
  auto endpoint = *account_service_endpoint(kTallyfernEdition);
  auto again = refresh_account_tokens(state(), endpoint, StoredSignIn{"ada@example.com", "spent"});
  ASSERT_TRUE(again) << again.error().display();

  // Once there is room the screen keeps it, and says nothing more.
  full.reset();
  screen = screen_json(state(), "en");
  EXPECT_TRUE(screen["error"].is_null()) << json::to_text(screen["error"]);
  EXPECT_EQ(load_stored_sign_in()->refresh_token, again->refresh_token);
}

// The kept sign-in in a real keyring: this program again, under a session
// bus of its own with GNOME Keyring unlocked on it.
TEST(AccountKeyring, KeepsTheSignInInTheSessionKeyring) {
  for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing";
  }
  // A runtime folder of its own, so that no other keyring on this machine
  // (another test's, the person's) is found through it; in /tmp whatever
  // TMPDIR is, as the keyring's sockets in it must fit a socket path's
  // 107 bytes (under a long TMPDIR the keyring never came up).
  testing::TempDir runtime("/tmp");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  platform::SpawnOptions options;
  options.program = "/usr/bin/dbus-run-session";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  options.args = {"--", "/bin/sh", "-c",
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one script for sh -c, in two pieces
                  "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                  "QM_TEST_SESSION_BUS=\"$DBUS_SESSION_BUS_ADDRESS\" exec \"$0\" --gtest_filter=AccountKeyringChild.*",
                  self};
  options.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}};
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::null;
  auto child = platform::Child::spawn(options);
  ASSERT_TRUE(child) << child.error().display();
  EXPECT_TRUE(child->wait().success()) << "run the AccountKeyringChild test under dbus-run-session to see why";
}

TEST(AccountKeyringChild, StoresReadsAndClears) {
  const char* bus = std::getenv("QM_TEST_SESSION_BUS");
  if (bus == nullptr || bus[0] == '\0') GTEST_SKIP() << "runs under AccountKeyring only";
  testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus);
  ASSERT_TRUE(keyring_reachable());
  // The keyring takes its name on the bus a moment after it was started.
  auto first = keyring_lookup("Tallyfern", kSignInAccount);
  for (int i = 0; i < 50 && !first; ++i) {
    std::this_thread::sleep_for(100ms);
    first = keyring_lookup("Tallyfern", kSignInAccount);
  }
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, std::nullopt);

  ASSERT_TRUE(save_stored_sign_in({"ada@example.com", "rt-secret"}));
  EXPECT_FALSE(fs::exists(sealed_sign_in_path())) << "the keyring holds it; no sealed copy";
  EXPECT_EQ(keyring_lookup("Tallyfern", kSignInAccount).value(),
            std::optional<std::string>(R"({"email":"ada@example.com","refresh_token":"rt-secret"})"));
  ASSERT_TRUE(save_stored_sign_in({"bo@example.com", "rt-2"}));
  EXPECT_EQ(load_stored_sign_in(), (StoredSignIn{"bo@example.com", "rt-2"}));
  delete_stored_sign_in();
  EXPECT_FALSE(load_stored_sign_in());
}

TEST(AccountStore, TheBlobIsExactlyTheTwoTexts) {
  EXPECT_EQ(stored_sign_in_blob({"a@b.co", "r"}), R"({"email":"a@b.co","refresh_token":"r"})");
  EXPECT_EQ(read_stored_sign_in_blob(R"({"email":"a@b.co","refresh_token":"r"})"), (StoredSignIn{"a@b.co", "r"}));
  for (std::string_view bad :
       {R"({"email":"a@b.co"})", R"({"email":"a","email":"b","refresh_token":"r"})",
        R"({"email":"a","refresh_token":"r","x":1})", "not json", R"({"email":1,"refresh_token":"r"})"}) {
    EXPECT_FALSE(read_stored_sign_in_blob(bad)) << bad;
  }
  // A damaged sealed file is no sign-in.
  fs::remove_all(sealed_sign_in_path());
  fs::create_directories(sealed_sign_in_path().parent_path());
  std::ofstream(sealed_sign_in_path(), std::ios::trunc) << "qm-sealed:v1:AAAA";
  EXPECT_FALSE(load_stored_sign_in());
  std::ofstream(sealed_sign_in_path(), std::ios::trunc) << R"({"email":"a","refresh_token":"plain"})";
  EXPECT_FALSE(load_stored_sign_in()) << "a plain file is never taken for a kept sign-in";
  fs::remove(sealed_sign_in_path());
}

}  // namespace
}  // namespace qm::desktop
