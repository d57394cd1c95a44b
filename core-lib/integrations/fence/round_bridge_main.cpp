// quillmoor_round_bridge: a round's bridges inside its sandbox, in one small
// process. Each bridge listens on the sandbox's own loopback at a port and
// forwards every connection to a Unix socket of the round's folder, which
// the daemon serves outside. Every port listens before the command starts,
// so the command finds them all at once, without a wait.
//
//   quillmoor_round_bridge FOLDER PORT=SOCKET... -- COMMAND [ARGUMENT...]
//
// SOCKET is taken in FOLDER. The bridges run in a child of this process,
// which ends with it; this process becomes COMMAND. The child's standard
// streams are /dev/null: it never reads or draws on the pane's terminal.
// Each connection is copied both ways by two threads of its own, each
// blocking on its one direction, so neither side's backlog holds the other.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/unix_address.h"

namespace {

struct Forward {
  unsigned short port = 0;
  const char* socket = nullptr;
  int listener = -1;
};

int usage() {
  fprintf(stderr, "usage: quillmoor_round_bridge FOLDER PORT=SOCKET... -- COMMAND [ARGUMENT...]\n");
  return 2;
}

bool parse_forward(const char* text, Forward& out) {
  const char* eq = strchr(text, '=');
  if (eq == nullptr || eq == text || eq[1] == '\0') return false;
  long port = 0;
  for (const char* c = text; c < eq; ++c) {
    if (*c < '0' || *c > '9') return false;
    port = port * 10 + (*c - '0');
    if (port > 65535) return false;
  }
  if (port == 0) return false;
  out.port = static_cast<unsigned short>(port);
  out.socket = eq + 1;
  return true;
}

int listen_on(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 128) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int connect_unix(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Any length: a name past a socket address's size goes through its folder.
  if (qm::platform::connect_unix_path(fd, path) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One connection: both ends, closed by the direction that finishes last.
struct Link {
  int client = -1;
  int upstream = -1;
  std::atomic<int> running{2};
};

struct Direction {
  Link* link;
  int from;
  int to;
};

void finish(Link* link) {
  if (link->running.fetch_sub(1) != 1) return;
  close(link->client);
  close(link->upstream);
  delete link;
}

void* copy_one_way(void* given) {
  Direction* d = static_cast<Direction*>(given);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(d->from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t sent = 0;
    while (sent < n) {
      const ssize_t w = send(d->to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        sent = -1;
        break;
      }
      sent += w;
    }
    if (sent < 0) break;
  }
  // The other side reads to its end; what it still sends comes through.
  shutdown(d->to, SHUT_WR);
  shutdown(d->from, SHUT_RD);
  Link* link = d->link;
  delete d;
  finish(link);
  return nullptr;
}

bool start_thread(Direction* d) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, copy_one_way, d) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

void relay(int client, const char* socket_path) {
  const int upstream = connect_unix(socket_path);
  if (upstream < 0) {
    close(client);
    return;
  }
  Link* link = new Link;
  link->client = client;
  link->upstream = upstream;
  Direction* first = new Direction{link, client, upstream};
  if (!start_thread(first)) {
    // Neither direction runs: the connection is refused as a whole.
    delete first;
    close(client);
    close(upstream);
    delete link;
    return;
  }
  Direction* second = new Direction{link, upstream, client};
  if (!start_thread(second)) {
    delete second;
    shutdown(client, SHUT_RDWR);
    shutdown(upstream, SHUT_RDWR);
    finish(link);
  }
}

[[noreturn]] void serve(std::vector<Forward>& forwards) {
  std::vector<pollfd> polled;
  for (const Forward& f : forwards) polled.push_back({f.listener, POLLIN, 0});
  for (;;) {
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if ((polled[i].revents & POLLIN) == 0) continue;
      const int client = accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        relay(client, forwards[i].socket);
      } else if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
        // Out of descriptors or memory: the waiting connection stays queued
        // for a moment, rather than the loop spinning on it.
        usleep(10 * 1000);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const char* folder = argv[1];
  std::vector<Forward> forwards;
  int at = 2;
  for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
    Forward f;
    if (!parse_forward(argv[at], f)) return usage();
    forwards.push_back(f);
  }
  if (forwards.empty() || at + 1 >= argc) return usage();
  for (Forward& f : forwards) {
    f.listener = listen_on(f.port);
    if (f.listener < 0) {
      fprintf(stderr, "the round's network bridge could not listen on 127.0.0.1:%u: %s\n", f.port, strerror(errno));
      return 1;
    }
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "the round's network bridge could not start: %s\n", strerror(errno));
    return 1;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    if (chdir(folder) != 0) _exit(1);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    signal(SIGPIPE, SIG_IGN);
    serve(forwards);
  }
  for (const Forward& f : forwards) close(f.listener);
  execvp(argv[at + 1], argv + at + 1);
  fprintf(stderr, "the round's command %s could not start: %s\n", argv[at + 1], strerror(errno));
  return 127;
}
