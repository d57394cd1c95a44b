#include "desktop-app/shell/loopback_shell.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core-lib/daemon/http/loopback_client.h"
#include "decisions/language.h"
#include "desktop-app/ui/assets.h"
#include "platform/testing/as_other_user.h"
#include "platform/testing/scoped_env.h"

namespace qm::desktop {
namespace {

using namespace std::chrono_literals;

// Reads from `fd` until `want` shows or two seconds pass.
std::string read_until(int fd, std::string_view want) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + 2s;
  char buffer[4096];
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class LoopbackShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackShell::start(
        [this](Call& call) {
          ++runs;
          if (call.name == "dropped") {
            call.reply = Reply();  // the only copy goes unanswered
            return true;
          }
          if (call.name == "language") {
            // The language a command not told one speaks, as it runs.
            call.reply.resolve("\"" + decisions::system_language().value_or("none") + "\"");
            return true;
          }
          if (call.name != "echo") return false;
          call.reply.resolve(call.body.raw_bytes ? "\"raw\"" : call.body.json);
          return true;
        },
        {});
    ASSERT_TRUE(started) << started.error().display();
    shell = std::move(*started);
  }

  std::string host() const { return shell->address() + ":" + std::to_string(shell->port()); }
  std::string origin() const { return "http://" + host(); }
  std::pair<std::string, std::string> token_header(std::string token = {}) const {
    return {"X-Fennick-Token", token.empty() ? shell->token() : token};
  }
  // An address under the page's base, which carries the token.
  std::string under_base(std::string_view rest, std::string token = {}) const {
    return "/k/" + (token.empty() ? shell->token() : token) + "/" + std::string(rest);
  }

  http::ClientReply send(std::string method, std::string target,
                         std::vector<std::pair<std::string, std::string>> headers,
                         std::optional<std::string> body = std::nullopt) {
    headers.emplace_back("Host", host());
    auto reply = http::loopback_request(shell->port(), {method, target, headers, body, shell->address()}, 5s);
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply : http::ClientReply{};
  }
  http::ClientReply invoke(std::string name, std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Content-Type", "application/json");
    return send("POST", "/invoke/" + name, std::move(headers), "{\"a\":1}");
  }

  // A plain connection to the shell; -1 when it does not connect.
  int connected() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(shell->port());
    if (::inet_pton(AF_INET, shell->address().c_str(), &addr.sin_addr) == 1 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      return fd;
    ::close(fd);
    return -1;
  }

  std::unique_ptr<LoopbackShell> shell;
  std::atomic<int> runs{0};
};

TEST_F(LoopbackShellTest, TheTokenTravelsInTheFirstAddressAHeaderAndTheBaseNeverInACookie) {
  EXPECT_EQ(shell->token().size(), 64u);
  EXPECT_EQ(shell->first_url(), "http://" + host() + "/?token=" + shell->token());
  EXPECT_EQ(shell->base_path(), "/k/" + shell->token() + "/");
  auto page = send("GET", "/?token=" + shell->token(), {});
  ASSERT_EQ(page.status, 200u);
  EXPECT_FALSE(page.header("set-cookie"));
  EXPECT_FALSE(page.header("access-control-allow-origin"));
  // Its policy allows its own base address, and nothing else changes.
  std::string policy = ui::content_security_policy();
  policy.replace(policy.find("base-uri 'none'"), 15, "base-uri 'self'");
  EXPECT_EQ(page.header("content-security-policy").value_or(""), policy);
  // The base comes first of all; the shell's page global before the page's scripts.
  EXPECT_LT(page.body.find("<base href=\"" + shell->base_path() + "\">"), page.body.find("<link"));
  EXPECT_LT(page.body.find("shell-shim.js"), page.body.find("firstscreen.js"));
  EXPECT_EQ(send("GET", "/listen.html?token=" + shell->token(), {}).body, page.body);
  auto script = send("GET", under_base("app.js"), {});
  EXPECT_EQ(script.status, 200u);
  EXPECT_EQ(script.header("content-type").value_or(""), "text/javascript; charset=utf-8");
  EXPECT_EQ(send("GET", under_base("shell-shim.js"), {}).status, 200u);
  EXPECT_EQ(send("GET", under_base("fonts.css"), {}).status, 200u);
  // Nothing of the page at the old addresses, nor by a cookie.
  for (const std::string path : {"/app.js", "/shell-shim.js", "/events"}) {
    EXPECT_EQ(send("GET", path, {{"Cookie", "fennick_token=" + shell->token()}}).status, 404u) << path;
  }
  EXPECT_EQ(invoke("echo", {{"Cookie", "fennick_token=" + shell->token()}}).status, 403u);
  EXPECT_EQ(invoke("echo", {token_header()}).status, 200u);
  // The token in a query opens only the page, never a command.
  EXPECT_EQ(send("POST", "/invoke/echo?token=" + shell->token(), {{"Content-Type", "application/json"}}, "{}").status,
            403u);
  // A reload, its token out of the address: the boot page, which holds no
  // secret and asks the tab's own storage; its script is served to it.
  auto boot = send("GET", "/", {});
  EXPECT_EQ(boot.status, 200u);
  EXPECT_EQ(boot.body.find(shell->token()), std::string::npos);
  EXPECT_NE(boot.body.find("/shell-boot.js"), std::string::npos);
  auto boot_script = send("GET", "/shell-boot.js", {});
  EXPECT_EQ(boot_script.status, 200u);
  EXPECT_NE(boot_script.body.find("sessionStorage"), std::string::npos);
  EXPECT_EQ(send("GET", "/shell-boot.js", {{"Sec-Fetch-Site", "same-site"}}).status, 403u);
  // A window the application asks for opens with the token too.
  EXPECT_TRUE(shell->create_window("listen", "listen.html", 400, 340));
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(LoopbackShellTest, ItListensOnALoopbackAddressOfItsOwn) {
  EXPECT_TRUE(shell->address().starts_with("127.")) << shell->address();
  EXPECT_NE(shell->address(), "127.0.0.1");
  // Nothing of it on 127.0.0.1, whose cookies every port there receives.
  auto on_common =
      http::loopback_request(shell->port(), {"GET", under_base("app.js"), {}, std::nullopt, "127.0.0.1"}, 2s);
  EXPECT_FALSE(on_common && on_common->status == 200u);
  auto other = LoopbackShell::start([](Call&) { return false; }, {});
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->address(), shell->address()) << "one address a launch (a 1 in 16 million tie fails)";
  const std::string other_host = (*other)->address() + ":" + std::to_string((*other)->port());
  auto reply = http::loopback_request(
      shell->port(), {"GET", under_base("app.js"), {{"Host", other_host}}, std::nullopt, shell->address()}, 5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403u);
}

TEST_F(LoopbackShellTest, ACommandsBodyIsReadOnlyAfterItsTokenPassesAndUpToItsLimit) {
  // Headers of a 150 MiB body without the token: refused at once, the body never sent.
  const int fd = connected();
  ASSERT_GE(fd, 0);
  const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 157286400\r\n\r\n";
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  EXPECT_TRUE(read_until(fd, "\r\n\r\n").starts_with("HTTP/1.1 403")) << "answered before any of the body";
  ::close(fd);
  // With the token, a body past the server's in-memory size but under the
  // command limit arrives whole.
  const std::string big = "{\"a\":\"" + std::string(3u << 20, 'x') + "\"}";
  auto echoed = send("POST", "/invoke/echo", {token_header(), {"Content-Type", "application/json"}}, big);
  EXPECT_EQ(echoed.status, 200u);
  EXPECT_EQ(echoed.body.size(), big.size() + std::string(R"({"ok":true,"value":})").size());
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(LoopbackShellTest, CallsAreAnsweredOnceWithTheirValueOrText) {
  auto echoed = invoke("echo", {token_header(), {"Origin", origin()}});
  EXPECT_EQ(echoed.status, 200u);
  EXPECT_EQ(echoed.body, R"({"ok":true,"value":{"a":1}})");
  auto unknown = invoke("nope", {token_header()});
  EXPECT_EQ(unknown.body, R"({"ok":false,"error":"Command nope not found"})");
  // The name is decoded once, as the page encoded it.
  EXPECT_EQ(invoke("ech%6F", {token_header()}).body, R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(invoke("ech%256F", {token_header()}).body, R"({"ok":false,"error":"Command ech%6F not found"})");
  auto raw = send("POST", "/invoke/echo", {token_header(), {"Content-Type", "application/octet-stream"}}, "\x01\x02");
  EXPECT_EQ(raw.body, R"({"ok":true,"value":"raw"})");
  auto broken = send("POST", "/invoke/echo", {token_header(), {"Content-Type", "application/json"}}, "{");
  EXPECT_EQ(broken.status, 400u);
  // A reply dropped unanswered ends the request instead of holding it.
  EXPECT_EQ(invoke("dropped", {token_header()}).status, 503u);
}

// The program's own language, and none again when the test ends, as every
// other test has it.
class SystemLanguageHeld {
 public:
  explicit SystemLanguageHeld(const std::string& lang) { remember(lang); }
  ~SystemLanguageHeld() { remember(std::nullopt); }

 private:
  static void remember(const std::optional<std::string>& lang) {
    qm::testing::ScopedEnv env;
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    if (lang)
      env.set("LANG", *lang);
    else
      env.unset("LANG");
    decisions::remember_system_language();
  }
};

// Each command carries the page's language, which becomes the one commands
// not told one speak before the command runs; a command without a language
// tag, or refused, leaves it as it was.
TEST_F(LoopbackShellTest, ThePagesLanguageIsTheOneACommandNotToldOneSpeaks) {
  const SystemLanguageHeld german("de_DE.UTF-8");
  const auto language = [&](std::optional<std::string> sent, std::string token = {}) {
    std::vector<std::pair<std::string, std::string>> headers{token_header(token)};
    if (sent) headers.emplace_back("X-Fennick-Language", *sent);
    return invoke("language", headers);
  };
  // What each command sends, and what it speaks: the program's own until a
  // page says one.
  const std::vector<std::pair<std::optional<std::string>, std::string>> steps = {
      {std::nullopt, "de-DE"}, {"fr-FR", "fr-FR"},    {std::nullopt, "fr-FR"}, {"", "fr-FR"},
      {"fr;q=0.9", "fr-FR"},   {"en-US,en", "fr-FR"}, {"../../etc", "fr-FR"},  {" sv-SE ", "sv-SE"},
  };
  for (const auto& [sent, spoken] : steps) {
    EXPECT_EQ(language(sent).body, R"({"ok":true,"value":")" + spoken + "\"}") << sent.value_or("(none)");
  }
  EXPECT_EQ(language("ja", std::string(shell->token().size(), '0')).status, 403u);
  EXPECT_EQ(decisions::system_language(), "sv-SE");
}

TEST_F(LoopbackShellTest, RequestsWithoutTheTokenOrFromElsewhereGet403AndRunNothing) {
  struct Case {
    std::string what;
    std::string token;  // sent in the header and the address; none when empty
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const std::string wrong(shell->token().size(), '0');
  const std::string right = shell->token();
  const std::vector<Case> cases = {
      {"no token", "", {}},
      {"a wrong token", wrong, {}},
      {"a token too short", right.substr(0, right.size() - 1), {}},
      {"the token as a cookie", "", {{"Cookie", "fennick_token=" + right}}},
      {"another origin", right, {{"Origin", "http://evil.example"}}},
      {"another port's origin", right, {{"Origin", "http://127.0.0.1:1"}}},
      {"the null origin", right, {{"Origin", "null"}}},
      {"a cross-site fetch", right, {{"Sec-Fetch-Site", "cross-site"}}},
      {"another loopback port's page", right, {{"Sec-Fetch-Site", "same-site"}}},
      {"an unknown fetch site", right, {{"Sec-Fetch-Site", "Same-Origin"}}},
  };
  for (const Case& c : cases) {
    auto headers = c.headers;
    if (!c.token.empty()) headers.push_back(token_header(c.token));
    EXPECT_EQ(invoke("echo", headers).status, 403u) << c.what;
    const std::string key = c.token.empty() ? std::string("-") : c.token;
    EXPECT_EQ(send("GET", under_base("app.js", key), c.headers).status, 403u) << c.what;
    EXPECT_EQ(send("GET", under_base("events", key), c.headers).status, 403u) << c.what;
    EXPECT_EQ(send("GET", under_base("reviewmedia/x", key), c.headers).status, 403u) << c.what;
  }
  EXPECT_EQ(send("GET", "/?token=" + wrong, {}).status, 403u);
  // A name that rebinds to this address carries its own Host.
  for (const std::string& rebound :
       std::vector<std::string>{"evil.example:" + std::to_string(shell->port()), "localhost.evil.example",
                                "127.0.0.1:" + std::to_string(shell->port() == 1 ? 2 : 1)}) {
    auto reply = http::loopback_request(shell->port(),
                                        {"POST",
                                         "/invoke/echo",
                                         {{"Host", rebound}, token_header(), {"Content-Type", "application/json"}},
                                         "{}",
                                         shell->address()},
                                        5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403u) << rebound;
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(LoopbackShellTest, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  const std::string request = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() +
                              "\r\nX-Fennick-Token: " + shell->token() +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  auto got = qm::testing::exchange_as_user(qm::testing::kNobody, shell->port(), request, shell->address().c_str());
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->starts_with("HTTP/1.1 403")) << *got;
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(LoopbackShellTest, EventsReachThePageAndQuitEndsTheWait) {
  const int fd = connected();
  ASSERT_GE(fd, 0);
  const std::string request = "GET " + under_base("events") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_NE(read_until(fd, "text/event-stream").find("200"), std::string::npos);
  std::string got;
  for (int i = 0; i < 20 && got.find("registry-updated") == std::string::npos; ++i) {
    shell->emit("progress:changed", "\"registry-updated\"");
    got += read_until(fd, "registry-updated");
  }
  // A window asked for and let go, as whoever drives the browser reads it.
  ASSERT_TRUE(shell->create_window("listen", "listen.html", 400, 340));
  got += read_until(fd, ",\"width\":400}");
  ASSERT_TRUE(shell->hide_window("listen"));
  got += read_until(fd, "data: {\"label\":\"listen\"}");
  ::close(fd);
  EXPECT_NE(got.find("event: progress:changed"), std::string::npos) << got;
  EXPECT_NE(got.find("data: \"registry-updated\""), std::string::npos) << got;
  EXPECT_NE(
      got.find("event: shell:window-open\ndata: {\"height\":340,\"label\":\"listen\",\"url\":\"/listen.html?token="),
      std::string::npos)
      << got;
  EXPECT_NE(got.find("event: shell:window-close\ndata: {\"label\":\"listen\"}"), std::string::npos) << got;

  std::thread quitter([&] {
    std::this_thread::sleep_for(50ms);
    shell->quit(3);
  });
  EXPECT_EQ(shell->wait(), 3);
  quitter.join();
  std::atomic<int> ran{0};
  shell->post([&] { ++ran; });
  for (int i = 0; i < 100 && ran.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace qm::desktop
