// The loop of a loopback stand-in of a hosted service: it listens on a free
// loopback port, writes the port to `port_file` (whole, by a rename), and
// hands each request with its body to `answer`, one connection at a time,
// until SIGTERM.
//
//   return serve_requests("hosted", argv[1], 16, [&](vudu::Connection& c, const vudu::Request& head,
//                                                    const std::string& body) { c.respond(201, ...); });
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/loopback_listener.h"
#include "stand-ins/vudu/http_wire.h"

namespace qm::standins {

inline volatile sig_atomic_t g_stopping = 0;

template <class Answer>
int serve_requests(const char* name, const std::string& port_file, int backlog, Answer answer) {
  // No SA_RESTART: a SIGTERM ends the wait in accept at once.
  struct sigaction term {};
  term.sa_handler = [](int) { g_stopping = 1; };
  ::sigaction(SIGTERM, &term, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  auto listener = platform::listen_loopback({.backlog = backlog});
  if (!listener) {
    errno = listener.error().os_error();
    std::perror((std::string(name) + ": bind").c_str());
    return 1;
  }
  {
    const std::string tmp = port_file + ".tmp";
    std::ofstream(tmp) << listener->port() << "\n";
    std::rename(tmp.c_str(), port_file.c_str());
  }
  while (!g_stopping) {
    const int fd = listener->accept();
    if (fd < 0) continue;
    vudu::Connection connection(fd);
    auto head = connection.read_head();
    if (!head) {
      ::close(fd);
      continue;
    }
    auto body = connection.read_body_text(8 * 1024 * 1024);
    answer(connection, *head, body ? *body : std::string());
    ::close(fd);
  }
  return 0;
}

}  // namespace qm::standins
