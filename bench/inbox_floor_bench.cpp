// The window's `inbox` command at 10,000 open cards beside its floor, a
// directory read and parse of the same cards in Python (inbox_floor.py),
// measured in turns in one run: nothing changed since the last call, one card
// changed, and nothing kept (every card read and parsed). The aim: within
// 1.2x of the floor.
//
//   inbox_floor_bench [cards] [rounds] [cpus]      e.g. inbox_floor_bench 10000 21 2-5
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "bench/interleaved.h"
#include "desktop-app/inbox/question_inbox.h"
#include "platform/testing/build_paths.h"

namespace fs = std::filesystem;
using namespace qm;

namespace {

// The floor as a child that runs one read at each "go" and says how long it took.
class Floor {
 public:
  explicit Floor(const fs::path& folder) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const std::string script = (fs::path(build_paths::source_root()) / "bench" / "inbox_floor.py").string();
      ::execlp("python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~Floor() {
    std::fclose(in_);
    std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
  }
  // One read: its own time in milliseconds, and the open cards it found.
  std::pair<double, long> once() {
    std::fputs("go\n", in_);
    std::fflush(in_);
    double ms = 0;
    long count = 0;
    if (std::fscanf(out_, "%lf %ld", &ms, &count) != 2) {
      fmt::print(stderr, "the floor did not answer (python3 missing?)\n");
      std::exit(1);
    }
    return {ms, count};
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

void write_card(const fs::path& questions, int i, int version = 0) {
  std::ofstream(questions / ("card-" + std::to_string(i) + ".md"))
      << "---\nslug: card-" << i << "\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: 2026-12-01T10:00:00Z\n"
      << "question: Is payment " << i + version << " to the landlord rent?\n---\n\nIt came from the shared account.\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int cards = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  if (argc > 3) bench::pin_to_cpus(argv[3]);
  const fs::path vault = fs::temp_directory_path() / ("qm-inbox-floor-" + std::to_string(::getpid()));
  const fs::path questions = vault / "Notes/questions";
  fs::create_directories(questions);
  for (int i = 0; i < cards; ++i) write_card(questions, i);
  desktop::InboxInput input{vault, questions, "", "2026-12", std::nullopt, {}, std::nullopt};
  auto tables = std::make_unique<desktop::StateTables>();
  Floor floor(questions);

  const std::string expected = R"("count":)" + std::to_string(cards) + ",";
  const auto ours = [&] {
    const std::string reply = desktop::inbox_reply(*tables, input);
    if (reply.rfind(expected) == std::string::npos) {
      fmt::print(stderr, "the reply does not hold every card\n");
      std::exit(1);
    }
  };
  std::vector<double> floor_ms;
  const auto floor_once = [&] {
    const auto [ms, count] = floor.once();
    if (count != cards) {
      fmt::print(stderr, "the floor found {} cards of {}\n", count, cards);
      std::exit(1);
    }
    floor_ms.push_back(ms);
  };
  (void)desktop::inbox_reply(*tables, input);
  floor_once();

  fmt::print("inbox command at {} open cards beside its floor (Python: directory read and parse), {} rounds\n", cards,
             rounds);
  fmt::print("| case | inbox (ms, median) | floor (ms, median) | ratio (median, low-high) |\n|---|---|---|---|\n");
  int version = 0;
  for (const char* what : {"nothing changed", "one card changed", "nothing kept"}) {
    const std::string_view w = what;
    floor_ms.clear();
    const auto turns = bench::in_turns(
        rounds, 1,
        [&] {
          if (w == "one card changed") write_card(questions, 0, ++version);
          if (w == "nothing kept") tables = std::make_unique<desktop::StateTables>();
          ours();
        },
        floor_once);
    // The floor's own time, not the pipe's: the ratio is of the reads alone.
    std::vector<double> ratios;
    for (std::size_t r = 0; r < turns.ours_ms.size() && r < floor_ms.size(); ++r)
      ratios.push_back(turns.ours_ms[r] / floor_ms[r]);
    const bench::Spread ours_s = bench::spread_of(turns.ours_ms), floor_s = bench::spread_of(floor_ms),
                        ratio_s = bench::spread_of(ratios);
    fmt::print("| {} | {:.2f} | {:.2f} | {:.2f}x ({:.2f}-{:.2f}) |\n", what, ours_s.median, floor_s.median,
               ratio_s.median, ratio_s.low, ratio_s.high);
  }
  std::error_code ec;
  fs::remove_all(vault, ec);
  return 0;
}
