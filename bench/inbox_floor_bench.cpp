// The window's `inbox` command at 10,000 open cards beside its floors, a
// directory read and parse of the same cards in Python (inbox_floor.py) and
// in C (c_floor below), measured in turns in one run: nothing changed since
// the last call, one card changed, and nothing kept (every card read and
// parsed). The aims: within 1.2x of the Python floor, and with nothing kept
// within 1.5x of the C one. Beside C both sides are timed by the clock and by
// the process's CPU time: other work on a shared machine stretches the one
// and hardly the other.
//
//   inbox_floor_bench [cards] [rounds] [cpus] [c|first|cold|prof]   e.g. inbox_floor_bench 10000 21 2-5
//
// With "c" only the turns beside C run (no Python), as for a profile; with
// "prof" only first calls for the whole list, each on fresh tables, and
// nothing else (no floor, no check), for a profile of that call alone.
//
// With "first" (the cards in the page cache) or "cold" (the cards put out of
// the page cache before each call and each floor's pass: only the bench's
// own cards, each written back and let go, so that whoever else works on
// the machine keeps their cache), only
// the first call is measured, on fresh tables each time, beside the C
// floors of inbox_floor.c run as a process of their own: by wall time
// beside the one that reads and parses every card (aim: within 1.5x), and
// by CPU time beside the one that stamps every card and hashes its bytes
// (aim: within 1.5x); asked for the whole list, and for the eight cards
// the folded Questions screen asks for.
//
// The C floor is also run stamping each card (fstatat) and hashing the
// fields each open card shows, the least the reply's own checks need.
//
// A third floor, lean_floor, does in C++ the least a first reply needs on
// top of the C one: each card's stamp, its text and fields kept for the
// calls after, the hash of what it shows, its entry written and kept, the
// list sorted and joined. Beside it the C floor shows how much of the ratio
// is the reply's own work, whoever writes it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "bench/interleaved.h"
#include "codec/json_writer.h"
#include "desktop-app/inbox/question_inbox.h"
#include "platform/sha256.h"
#include "platform/testing/build_paths.h"

namespace fs = std::filesystem;
using namespace qm;

namespace {

// A floor as a child program that answers a line on its standard output
// for each line it is sent.
class Child {
 public:
  // `program` found on the PATH when it names no folder.
  Child(const std::string& program, const std::vector<std::string>& args) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execvp(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~Child() {
    std::fclose(in_);
    std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
  }
  void send(const char* line) {
    std::fprintf(in_, "%s\n", line);
    std::fflush(in_);
  }
  FILE* out() const { return out_; }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The Python floor, which runs one read at each "go" and says how long it took.
class Floor {
 public:
  explicit Floor(const fs::path& folder)
      : child_("python3", {(fs::path(build_paths::source_root()) / "bench" / "inbox_floor.py").string(), folder}) {}
  // One read: its own time in milliseconds, and the open cards it found.
  std::pair<double, long> once() {
    child_.send("go");
    double ms = 0;
    long count = 0;
    if (std::fscanf(child_.out(), "%lf %ld", &ms, &count) != 2) {
      fmt::print(stderr, "the floor did not answer (python3 missing?)\n");
      std::exit(1);
    }
    return {ms, count};
  }

 private:
  Child child_;
};

// The keys the inbox reads of a card, in the floors' order.
const char* const kFloorKeys[] = {
    "slug", "question",          "status", "kind",   "period", "books",  "asked_by", "asked_at",
    "note", "suggested_actions", "answer", "review", "copy",   "studio", "chores",   "entity_type"};
constexpr int kFloorKeyCount = sizeof kFloorKeys / sizeof kFloorKeys[0];

// A card's front matter in `buf` (read whole, ended by a null) parsed as the
// C floor parses it: each key's first value, unquoted, copied out.
bool parse_floor_card(char* buf, std::array<char*, kFloorKeyCount>& values) {
  if (std::strncmp(buf, "---", 3) != 0) return false;
  char* end = std::strstr(buf + 3, "\n---");
  if (end == nullptr) return false;
  for (char* line = buf + 3; line < end;) {
    char* eol = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (eol == nullptr) eol = end;
    char* colon = static_cast<char*>(std::memchr(line, ':', static_cast<std::size_t>(eol - line)));
    if (colon != nullptr && colon > line && colon + 1 < eol && colon[1] == ' ') {
      const std::size_t key_size = static_cast<std::size_t>(colon - line);
      for (int k = 0; k < kFloorKeyCount; ++k) {
        if (values[k] != nullptr || std::strlen(kFloorKeys[k]) != key_size ||
            std::memcmp(line, kFloorKeys[k], key_size) != 0)
          continue;
        const char* v = colon + 2;
        const char* v_end = eol;
        while (v < v_end && (*v == ' ' || *v == '\t')) ++v;
        while (v_end > v && (v_end[-1] == ' ' || v_end[-1] == '\r' || v_end[-1] == '\t')) --v_end;
        if (v_end - v >= 2 && *v == '"' && v_end[-1] == '"') ++v, --v_end;
        values[k] = strndup(v, static_cast<std::size_t>(v_end - v));
        break;
      }
    }
    line = eol + 1;
  }
  return true;
}

// An open question card of the floors: a slug, status "open", entity_type
// "question".
bool floor_open(const std::array<char*, kFloorKeyCount>& values) {
  return values[0] != nullptr && values[0][0] != '\0' && values[2] != nullptr && std::strcmp(values[2], "open") == 0 &&
         values[15] != nullptr && std::strcmp(values[15], "question") == 0;
}

// The C floor: one directory read and, for each file named "*.md", an open,
// a read and a parse of its front matter into the fields the inbox shows
// (the keys of inbox_floor.py and the type, the first of each kept, a quoted
// value unquoted), each value copied out as a parse that keeps them must;
// answers the open cards. With `stamp_and_hash`, each card is also stamped
// (fstatat, as a reading that serves the calls after must) and each open
// card's shown fields hashed as the reply carries them.
long c_floor(const char* folder, bool stamp_and_hash = false) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  static char buf[1 << 16];
  long open_cards = 0;
  std::string shown;
  while (const dirent* e = ::readdir(dir)) {
    const std::size_t n = std::strlen(e->d_name);
    if (n <= 3 || std::memcmp(e->d_name + n - 3, ".md", 3) != 0 || e->d_type != DT_REG) continue;
    struct stat st {};
    if (stamp_and_hash && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) continue;
    buf[got] = '\0';
    std::array<char*, kFloorKeyCount> values{};
    if (!parse_floor_card(buf, values)) continue;
    if (floor_open(values)) {
      ++open_cards;
      if (stamp_and_hash) {
        enum { slug, question, kind = 3, asked_at = 7, note, actions };
        shown = "shown-card\n{\"choices\":";
        for (const int k : {actions, asked_at, kind, note, question, slug}) {
          json::append_string(shown, values[k] ? values[k] : "");
          shown += ',';
        }
        (void)platform::sha256_hex(shown);
      }
    }
    for (char* v : values) std::free(v);
  }
  ::closedir(dir);
  return open_cards;
}

// The least a first reply needs, kept as a reading that serves the calls
// after must keep it (`kept` holds every call's, as fresh tables do); the
// entry holds the members the inbox writes for a plain card. Answers the
// reply's size.
struct LeanCard {
  std::string name, text;
  std::array<std::string, kFloorKeyCount> values;  // as c_floor's keys
  std::string shown_sha256, entry;
  struct stat stamp {};
};
std::size_t lean_floor(const char* folder, std::vector<std::vector<std::unique_ptr<LeanCard>>>& kept) {
  enum { slug, question, status, kind, asked_by = 6, asked_at, note, actions, type = 15 };
  std::vector<std::unique_ptr<LeanCard>>& cards = kept.emplace_back();
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() <= 3 || !name.ends_with(".md") || e->d_type != DT_REG) continue;
    auto c = std::make_unique<LeanCard>();
    c->name = name;
    if (::fstatat(dfd, e->d_name, &c->stamp, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    c->text.resize(static_cast<std::size_t>(c->stamp.st_size) + 1);
    const ssize_t got = ::read(fd, c->text.data(), c->text.size());
    ::close(fd);
    if (got <= 0) continue;
    c->text.resize(static_cast<std::size_t>(got));
    const std::string_view t = c->text;
    const std::size_t end = t.find("\n---", 3);
    if (!t.starts_with("---") || end == std::string_view::npos) continue;
    for (std::size_t at = 3; at < end;) {
      const std::size_t eol = std::min(t.find('\n', at), end);
      const std::string_view line = t.substr(at, eol - at);
      at = eol + 1;
      const std::size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos || colon + 1 >= line.size() || line[colon + 1] != ' ') continue;
      for (int k = 0; k < kFloorKeyCount; ++k) {
        if (!c->values[k].empty() || line.substr(0, colon) != kFloorKeys[k]) continue;
        std::string_view v = line.substr(colon + 2);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\r' || v.back() == '\t')) v.remove_suffix(1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        c->values[k] = v;
        break;
      }
    }
    if (c->values[slug].empty() || c->values[status] != "open" || c->values[type] != "question") continue;
    thread_local std::string shown;
    shown = "shown-card\n{\"choices\":";
    for (const int k : {actions, asked_at, kind, note, question, slug}) {
      json::append_string(shown, c->values[k]);
      shown += ',';
    }
    c->shown_sha256 = platform::sha256_hex(shown);
    std::string& o = c->entry;
    o.reserve(720);
    o += R"({"allocation_choices":[],"answer_placeholder":"Type your answer","asked_at":)";
    json::append_string(o, c->values[asked_at]);
    o += R"(,"asked_by":)";
    json::append_string(o, c->values[asked_by]);
    o += R"(,"is_favour":false,"kind":)";
    json::append_string(o, c->values[kind]);
    o += R"(,"needs_machine":false,"note":null,"off_reasons":[],"payment_bank_confirms":null,)"
         R"("payment_checks":null,"period":null,"question":)";
    json::append_string(o, c->values[question]);
    o += R"(,"review":null,"row_summary":)";
    json::append_string(o, c->values[question]);
    o += R"(,"send_label":"Send","shown_sha256":)";
    json::append_string(o, c->shown_sha256);
    o += R"(,"slug":)";
    json::append_string(o, c->values[slug]);
    o += R"(,"suggested_actions":[],"suggested_answers":[],"tap_only":false,"tone":"caution",)"
         R"("triage_label":"A judgement call"})";
    cards.push_back(std::move(c));
  }
  ::closedir(dir);
  std::sort(cards.begin(), cards.end(), [](const auto& x, const auto& y) {
    return x->values[asked_at] != y->values[asked_at] ? x->values[asked_at] > y->values[asked_at] : x->name < y->name;
  });
  std::size_t size = 64;
  for (const auto& c : cards) size += c->entry.size() + 1;
  std::string reply;
  reply.reserve(size);
  reply += R"({"cards":[)";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i != 0) reply += ',';
    reply += cards[i]->entry;
  }
  reply += R"(],"count":)" + std::to_string(cards.size()) + "}";
  return reply.size();
}

void write_card(const fs::path& questions, int i, int version = 0) {
  std::ofstream(questions / ("card-" + std::to_string(i) + ".md"))
      << "---\nentity_type: question\nslug: card-" << i
      << "\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: 2026-12-01T10:00:00Z\n"
      << "question: Is payment " << i + version << " to the landlord rent?\n---\n\nIt came from the shared account.\n";
}

// The C floors (inbox_floor.c), a program beside this one, which answer
// one pass a line.
class CFloor {
 public:
  explicit CFloor(const fs::path& folder) : child_(beside_me("inbox_floor_c"), {folder}) {}
  // The folder's cards put out of the page cache: how many.
  long evict() {
    child_.send("evict");
    long evicted = -1;
    if (std::fscanf(child_.out(), " evicted %ld", &evicted) != 1) std::exit(1);
    return evicted;
  }
  struct Pass {
    double wall_ms = 0, cpu_ms = 0;
    long found = 0;
  };
  Pass pass(const char* which) {
    child_.send(which);
    Pass p;
    if (std::fscanf(child_.out(), "%lf %lf %ld", &p.wall_ms, &p.cpu_ms, &p.found) != 3) {
      fmt::print(stderr, "the C floor did not answer (inbox_floor_c not built?)\n");
      std::exit(1);
    }
    return p;
  }

 private:
  static std::string beside_me(const char* name) {
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
  }
  Child child_;
};

}  // namespace

int main(int argc, char** argv) {
  const int cards = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  if (argc > 3) bench::pin_to_cpus(argv[3]);
  const std::string_view mode = argc > 4 ? argv[4] : "";
  const bool c_only = mode == "c";
  const fs::path vault = fs::temp_directory_path() / ("qm-inbox-floor-" + std::to_string(::getpid()));
  const fs::path questions = vault / "Notes/questions";
  fs::create_directories(questions);
  for (int i = 0; i < cards; ++i) write_card(questions, i);
  desktop::InboxInput input{vault, questions, "", "2026-12", std::nullopt, {}, std::nullopt};
  if (mode == "prof") {
    for (int r = 0; r < rounds; ++r) {
      auto fresh = std::make_unique<desktop::StateTables>();
      (void)desktop::inbox_reply(*fresh, input);
    }
    return 0;
  }
  if (mode == "first" || mode == "cold") {
    const bool cold = mode == "cold";
    CFloor c(questions);
    if (cold && c.evict() != cards) {
      fmt::print(stderr, "the cards cannot be put out of the page cache here\n");
      return 1;
    }
    const auto cpu_now = [] {
      timespec t{};
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    // The whole list, and the eight cards the folded screen asks for.
    desktop::InboxInput folded = input;
    folded.from = 0;
    folded.count = 8;
    std::vector<double> wall, cpu, parse_wall, stamp_cpu, wall_x, cpu_x, part_wall, part_cpu, part_wall_x, part_cpu_x;
    const auto first_call = [&](const desktop::InboxInput& in, const std::string& expected, std::vector<double>& w,
                                std::vector<double>& u) {
      if (cold) c.evict();
      auto fresh = std::make_unique<desktop::StateTables>();
      const double start = cpu_now();
      const auto clock = std::chrono::steady_clock::now();
      const std::string reply = desktop::inbox_reply(*fresh, in);
      w.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clock).count());
      u.push_back(cpu_now() - start);
      if (reply.find(expected) == std::string::npos) {
        fmt::print(stderr, "the reply does not hold what it should ({})\n", expected);
        std::exit(1);
      }
    };
    for (int r = 0; r < rounds; ++r) {
      first_call(input, R"("count":)" + std::to_string(cards) + ",", wall, cpu);
      first_call(folded, R"("total":)" + std::to_string(cards), part_wall, part_cpu);
      if (cold) c.evict();
      const CFloor::Pass parse = c.pass("parse");
      if (cold) c.evict();
      const CFloor::Pass stamp = c.pass("stamp");
      if (parse.found != cards || stamp.found != cards) {
        fmt::print(stderr, "the C floor did not find every card\n");
        return 1;
      }
      parse_wall.push_back(parse.wall_ms);
      stamp_cpu.push_back(stamp.cpu_ms);
      wall_x.push_back(wall.back() / parse.wall_ms);
      cpu_x.push_back(cpu.back() / stamp.cpu_ms);
      part_wall_x.push_back(part_wall.back() / parse.wall_ms);
      part_cpu_x.push_back(part_cpu.back() / stamp.cpu_ms);
    }
    fmt::print(
        "inbox command's first call at {} open cards, {}, beside the C floors, {} rounds\n"
        "| case | inbox (ms, median) | floor (ms, median) | ratio (median, low-high) |\n|---|---|---|---|\n",
        cards, cold ? "the cards out of the page cache before each" : "the cards in the page cache", rounds);
    const auto row = [](const char* what, const std::vector<double>& ours, const std::vector<double>& floor,
                        const std::vector<double>& ratios) {
      const bench::Spread o = bench::spread_of(ours), f = bench::spread_of(floor), x = bench::spread_of(ratios);
      fmt::print("| {} | {:.2f} | {:.2f} | {:.2f}x ({:.2f}-{:.2f}) |\n", what, o.median, f.median, x.median, x.low,
                 x.high);
    };
    row("the whole list: wall time, beside reading and parsing", wall, parse_wall, wall_x);
    row("the whole list: CPU time, beside stamping and hashing", cpu, stamp_cpu, cpu_x);
    row("the folded screen's 8 cards: wall time, beside reading and parsing", part_wall, parse_wall, part_wall_x);
    row("the folded screen's 8 cards: CPU time, beside stamping and hashing", part_cpu, stamp_cpu, part_cpu_x);
    std::error_code ec;
    fs::remove_all(vault, ec);
    return 0;
  }
  auto tables = std::make_unique<desktop::StateTables>();
  std::optional<Floor> floor;
  if (!c_only) floor.emplace(questions);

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
    const auto [ms, count] = floor->once();
    if (count != cards) {
      fmt::print(stderr, "the floor found {} cards of {}\n", count, cards);
      std::exit(1);
    }
    floor_ms.push_back(ms);
  };
  (void)desktop::inbox_reply(*tables, input);
  if (!c_only) floor_once();

  if (!c_only)
    fmt::print("inbox command at {} open cards beside its floor (Python: directory read and parse), {} rounds\n", cards,
               rounds);
  fmt::print("| case | inbox (ms, median) | floor (ms, median) | ratio (median, low-high) |\n|---|---|---|---|\n");
  int version = 0;
  for (const char* what : {"nothing changed", "one card changed", "nothing kept"}) {
    if (c_only) break;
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

  // Nothing kept, beside the C floor run in this process: each call on
  // tables of its own, made before and let go after, as the window's first
  // call finds them.
  const auto cpu_ms = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  tables.reset();
  if (c_only)
    fmt::print(
        "inbox command at {} open cards beside its C floor, {} rounds\n"
        "| case | inbox (ms, median) | floor (ms, median) | ratio (median, low-high) |\n|---|---|---|---|\n",
        cards, rounds);
  // Beside the C floor that reads and parses and the one that also stamps
  // each card and hashes what each open one shows, both in each round's
  // floor turn (in turns), so that the three calls meet the same memory.
  std::vector<std::unique_ptr<desktop::StateTables>> fresh;
  for (int r = 0; r < rounds; ++r) fresh.push_back(std::make_unique<desktop::StateTables>());
  std::vector<std::unique_ptr<desktop::StateTables>> used;
  std::vector<double> ours_cpu, ours_clock;
  std::array<std::vector<double>, 2> floor_cpu, floor_clock;
  int turn = 0;
  (void)bench::in_turns(
      rounds, 1,
      [&] {
        used.push_back(std::move(fresh.back()));
        fresh.pop_back();
        tables = std::move(used.back());
        const double start = cpu_ms();
        const auto clock = std::chrono::steady_clock::now();
        ours();
        ours_clock.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clock).count());
        ours_cpu.push_back(cpu_ms() - start);
        used.back() = std::move(tables);
      },
      [&] {
        for (int i = 0; i < 2; ++i) {
          const bool stamp_and_hash = (i == 0) == (turn % 2 == 0);
          const double start = cpu_ms();
          const auto clock = std::chrono::steady_clock::now();
          const long found = c_floor(questions.c_str(), stamp_and_hash);
          floor_clock[stamp_and_hash].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clock).count());
          floor_cpu[stamp_and_hash].push_back(cpu_ms() - start);
          if (found != cards) {
            fmt::print(stderr, "the C floor did not find every card\n");
            std::exit(1);
          }
        }
        ++turn;
      });
  const auto row = [&](const char* what, const std::vector<double>& ours_ms, const std::vector<double>& floor_ms) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < ours_ms.size() && r < floor_ms.size(); ++r) ratios.push_back(ours_ms[r] / floor_ms[r]);
    const bench::Spread o = bench::spread_of(ours_ms), f = bench::spread_of(floor_ms), x = bench::spread_of(ratios);
    fmt::print("| {} | {:.2f} | {:.2f} | {:.2f}x ({:.2f}-{:.2f}) |\n", what, o.median, f.median, x.median, x.low,
               x.high);
  };
  row("nothing kept, beside C", ours_clock, floor_clock[0]);
  row("the same, CPU time", ours_cpu, floor_cpu[0]);
  row("nothing kept, beside C stamping and hashing", ours_clock, floor_clock[1]);
  row("the same, CPU time", ours_cpu, floor_cpu[1]);

  // The least a first reply needs beside the same C floor, by CPU time.
  std::vector<std::vector<std::unique_ptr<LeanCard>>> lean_kept;
  std::vector<double> lean_cpu, c_cpu, lean_ratios;
  (void)bench::in_turns(
      rounds, 1,
      [&] {
        const double start = cpu_ms();
        const std::size_t size = lean_floor(questions.c_str(), lean_kept);
        lean_cpu.push_back(cpu_ms() - start);
        if (lean_kept.back().size() != static_cast<std::size_t>(cards) || size == 0) {
          fmt::print(stderr, "the lean floor did not find every card\n");
          std::exit(1);
        }
      },
      [&] {
        const double start = cpu_ms();
        (void)c_floor(questions.c_str());
        c_cpu.push_back(cpu_ms() - start);
      });
  for (std::size_t r = 0; r < lean_cpu.size() && r < c_cpu.size(); ++r) lean_ratios.push_back(lean_cpu[r] / c_cpu[r]);
  const bench::Spread lean_l = bench::spread_of(lean_cpu), c_l = bench::spread_of(c_cpu),
                      ratio_l = bench::spread_of(lean_ratios);
  fmt::print("| the least a first reply needs (C++), CPU time | {:.2f} | {:.2f} (C) | {:.2f}x ({:.2f}-{:.2f}) |\n",
             lean_l.median, c_l.median, ratio_l.median, ratio_l.low, ratio_l.high);
  std::error_code ec;
  fs::remove_all(vault, ec);
  return 0;
}
