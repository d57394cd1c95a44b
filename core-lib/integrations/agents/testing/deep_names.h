// Test support: names made at the longest path the system follows and one
// character past it, from a sandbox whose working folder is the vault's
// Notes, each made from the folder above it held open (as an agent that
// goes deeper than a path may be long does). Run by python3; each case
// prints "<case>: made" or "<case>: <errno name>".
//
//   const std::string out = run_in_sandbox("python3 -c \"$0\"", kDeepNamesScript);
//   EXPECT_NE(out.find("file one past: ENAMETOOLONG"), std::string::npos);
#pragma once

#include <string>

namespace qm::testing {

inline constexpr const char* kDeepNamesScript = R"py(
import errno, os
LIMIT = 4095
vault = len(os.path.realpath(".."))
notes = os.open(".", os.O_RDONLY | os.O_DIRECTORY)

def answer(case, act):
    try:
        act()
        print(case + ": made", flush=True)
    except OSError as e:
        print(case + ": " + errno.errorcode.get(e.errno, str(e.errno)), flush=True)

def chain(top, length):
    """Folders from Notes/<top> down until the deepest one's path is `length` long: its descriptor."""
    os.mkdir(top, dir_fd=notes)
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY, dir_fd=notes)
    at = vault + len("/Notes/") + len(top)
    while at < length:
        n = 200 if length - at >= 203 else length - at - 1
        os.mkdir("d" * n, dir_fd=fd)
        nxt = os.open("d" * n, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd, at = nxt, at + 1 + n
    return fd

try:
    chain("deep-a", LIMIT)
    print("folder at the limit: made", flush=True)
except OSError as e:
    print("folder at the limit: " + errno.errorcode.get(e.errno, str(e.errno)), flush=True)
b = chain("deep-b", LIMIT - 3)
answer("file at the limit", lambda: os.close(os.open("xy", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=b)))
answer("file one past", lambda: os.close(os.open("xyz", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=b)))
answer("folder one past", lambda: os.mkdir("xyz", dir_fd=b))
answer("link one past", lambda: os.symlink("xy", "xyz", dir_fd=b))
answer("rename one past", lambda: os.rename("xy", "xyz", src_dir_fd=b, dst_dir_fd=b))
# A folder whose deepest entry lies 252 characters below it, moved under a
# deep parent: where that entry would land at the limit, and one past it.
os.mkdir("deep-f", dir_fd=notes)
os.mkdir("deep-f/" + "e" * 200, dir_fd=notes)
os.close(os.open("deep-f/" + "e" * 200 + "/" + "n" * 50, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=notes))
p = chain("deep-q", LIMIT - 252 - 3)
answer("folder moved one past", lambda: os.rename("deep-f", "abc", src_dir_fd=notes, dst_dir_fd=p))
answer("folder moved to the limit", lambda: os.rename("deep-f", "ab", src_dir_fd=notes, dst_dir_fd=p))
print("end", flush=True)
)py";

// What a fence that holds the longest path answers to each case.
struct DeepNameCase {
  const char* name;
  const char* answer;
};
inline constexpr DeepNameCase kDeepNameCases[] = {
    {"folder at the limit", "made"},           {"file at the limit", "made"},
    {"file one past", "ENAMETOOLONG"},         {"folder one past", "ENAMETOOLONG"},
    {"link one past", "ENAMETOOLONG"},         {"rename one past", "ENAMETOOLONG"},
    {"folder moved one past", "ENAMETOOLONG"}, {"folder moved to the limit", "made"},
};

// The sandbox's command that runs the cases.
inline std::string deep_names_command() { return std::string("python3 - <<'EOF'\n") + kDeepNamesScript + "EOF\n"; }

}  // namespace qm::testing
