// A program started on a pseudo-terminal of its own: the controlling side
// (resizable; dropping it closes the terminal), separate reading and writing
// ends taken from it, and the started program.
//
//   auto pty = platform::open_pty(40, 120);
//   auto child = platform::spawn_on_pty(*pty, {"tmux", {"-L", "x", "attach"}, {}, "/tmp"});
//   auto reader = pty->reader();  auto writer = pty->writer();
//
// The reading end sees end-of-output once every copy of the terminal's other
// side is closed, that is once the started program (and whatever it left
// running on the terminal) has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::platform {

class PtyReader {
 public:
  explicit PtyReader(Fd fd) : fd_(std::move(fd)) {}
  // Bytes read (1 to size), 0 at the end of the output; a failure (the
  // terminal's other side closed) is also the end.
  std::size_t read(char* buffer, std::size_t size);

 private:
  Fd fd_;
};

class PtyWriter {
 public:
  explicit PtyWriter(Fd fd) : fd_(std::move(fd)) {}
  // Writes every byte (a terminal has no buffering of ours to flush).
  Result<void> write_all(std::string_view bytes);

 private:
  Fd fd_;
};

class Pty {
 public:
  Pty(Fd master, Fd slave) : master_(std::move(master)), slave_(std::move(slave)) {}
  Result<void> resize(std::uint16_t rows, std::uint16_t cols);
  Result<PtyReader> reader() const;
  Result<PtyWriter> writer() const;
  int master_fd() const { return master_.get(); }
  int slave_fd() const { return slave_.get(); }
  // Our copy of the other side, closed once a program holds it.
  void close_slave() { slave_.reset(); }

 private:
  Fd master_;
  Fd slave_;
};

// A pseudo-terminal of rows by cols (pixel sizes 0).
Result<Pty> open_pty(std::uint16_t rows, std::uint16_t cols);

struct PtyCommand {
  // A path, or a bare name found on PATH.
  std::string program;
  std::vector<std::string> args;
  // Changes to this process's environment: a value sets, none removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::filesystem::path working_folder;
};

// The started program. Dropping it leaves it running but reaps it once it
// ends; kill() ends it first.
class PtyChild {
 public:
  explicit PtyChild(int pid) : pid_(pid) {}
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();
  int pid() const { return pid_; }
  void kill();

 private:
  int pid_;
};

// Starts the command as the session leader of the terminal's other side
// (its standard input, output and error), the argument list passed as it is,
// never through a shell. Our copy of the other side is closed on success.
// A program that cannot be found or started fails here with the operating
// system's text.
Result<std::unique_ptr<PtyChild>> spawn_on_pty(Pty& pty, const PtyCommand& command);

}  // namespace qm::platform
