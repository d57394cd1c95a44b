// The refusals of the vault's keeper and of the supervisor of the system
// calls, told in the daemon's log: the first of each change (what was
// asked, of which entry, for whom, and why) at once; how often it came
// again since, each while; and past a number of changes a while, only how
// many more there were. An agent that tries again and again in a loop, or
// each time with another name, writes a few lines a while at most.
//
//   RefusalLog refusals;
//   refusals.open(log_file, "quillmoor::integrations::agents::vault_keeper", /*to_standard_error=*/false);
//   refusals.start_telling();   // the while's lines from a thread of their own
//   refusals.tell(refusal_text("mkdir", "Notes/a/.git", "", refused_to(true, session), why));
//   refusals.stop();            // tells what is left
//
// Rules a caller must know:
// - Without start_telling, the lines of a while that has passed are told
//   at the next refusal after it (a process that holds no thread of its
//   own).
// - Each tell writes in one append, the file opened afresh each time: it
//   may be made again meanwhile, and no descriptor of it stays open.
// - tell may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm::agents::keeping {

// Whom a refusal was made to: a round, or the agent of the person's own
// session, named by its session where that is known.
std::string refused_to(bool round, const std::string& session);

// "refused <op> <entry>[ to <moved to>] to <whom>: <why>", each path as
// shown_path (vault_keeper_rules.h) shows it.
std::string refusal_text(std::string_view op, std::string_view entry, std::string_view moved_to, std::string_view whom,
                         std::string_view why);

class RefusalLog {
 public:
  // Where the lines go: appended to `file` ("" for none), under the log's
  // `target`, and to the standard error too where asked.
  void open(std::string file, std::string target, bool to_standard_error = false);
  void start_telling();
  // Tells what is left and stops the thread start_telling began.
  void stop();

  void tell(const std::string& what);

 private:
  void tell_the_while_locked();
  void write_lines(const std::vector<std::string>& messages) const;

  std::string file_;
  std::string target_;
  bool to_standard_error_ = false;
  std::mutex lock_;
  std::condition_variable woken_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::map<std::string, unsigned long> told_;  // told this while or the last, with how often it came again since
  unsigned long untold_ = 0;
  std::set<std::string> untold_names_;
  std::thread teller_;
};

}  // namespace qm::agents::keeping
