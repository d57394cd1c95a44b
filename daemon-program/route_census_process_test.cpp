// Every route of the table against the real daemon: the running program
// serves each method and path, every read answers, and the status names the
// workers started, the hourly utility round among them.
#include "core-lib/daemon/routes/route_table.h"
#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

// The path of a row with each parameter segment filled in.
std::string concrete(std::string_view pattern) {
  std::string path(pattern);
  for (std::size_t at; (at = path.find(':')) != std::string::npos;) {
    const std::size_t end = path.find('/', at);
    path.replace(at, end == std::string::npos ? std::string::npos : end - at, "census");
  }
  return path;
}

// The status line and headers of one request, without waiting for a body that
// may never end (the event streams).
struct Head {
  int status = 0;
  std::string text;
};

Head head_of(std::uint16_t port, std::string_view method, const std::string& path) {
  Head out;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request =
        std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::write(fd, request.data(), request.size());
    char buf[4096];
    while (out.text.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (out.text.starts_with("HTTP/1.1 ") && out.text.size() >= 12) out.status = std::stoi(out.text.substr(9, 3));
  return out;
}

class RouteCensus : public OnboardedVault {};

TEST_F(RouteCensus, TheRunningDaemonServesEveryRowAndEveryReadAnswers) {
  write_config(true);
  write_notes(1);
  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0) && port_file(); }, 120s)) << err(0);

  const auto rows = qm::daemon::route_table();
  ASSERT_EQ(rows.size(), 172u);
  for (const qm::daemon::RouteRow& row : rows) {
    const std::string path = concrete(row.path);
    const std::string method(qm::http::method_name(row.method));
    // A method no route takes: the path is known, and its own method listed.
    const Head other = head_of(port(), "PATCH", path);
    EXPECT_EQ(other.status, 405) << method << " " << row.path << "\n" << other.text;
    std::string allow;
    for (std::size_t at = other.text.find("\r\n"); at != std::string::npos;) {
      const std::size_t end = other.text.find("\r\n", at + 2);
      std::string line = other.text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
      if (line.starts_with("allow:")) allow = line.substr(6);
      at = end;
    }
    std::string lower = method;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(allow.find(lower), std::string::npos) << method << " " << row.path << " allows" << allow;

    // Reads change nothing, so each is asked for real: an answer of its
    // handler, never the unknown-path or wrong-method one.
    if (row.method != qm::http::Method::get) continue;
    const Head read = head_of(port(), "GET", path);
    EXPECT_GE(read.status, 200) << row.path << "\n" << read.text;
    EXPECT_LT(read.status, 500) << row.path << "\n" << read.text;
    EXPECT_NE(read.status, 405) << row.path;
    if (row.path.find(':') == std::string_view::npos) {
      EXPECT_NE(read.status, 404) << row.path << "\n" << read.text;
    }
  }
  // The hourly utility round is one of the workers the status names.
  EXPECT_TRUE(eventually([&] {
    return call("GET", "/status").body.find("\"utility_claude_cron\"") != std::string::npos;
  })) << call("GET", "/status").body;
}

}  // namespace
}  // namespace daemon_process
