// qm_message_check [--pending] <data/messages folder>: checks the message
// documents before the build compiles them in. Prints every fault (document
// and key) and exits 1 when there is one; what is still pending (languages
// not yet required) is counted in one line, and listed with --pending.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/message_check.h"

namespace {

bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  const bool list_pending = argc == 3 && std::string_view(argv[1]) == "--pending";
  if (argc != 2 && !list_pending) {
    std::fprintf(stderr, "usage: qm_message_check [--pending] <data/messages folder>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = argv[argc - 1];
  std::string languages_text;
  if (!read_file(root / "languages.txt", languages_text)) {
    std::fprintf(stderr, "%s: cannot be read\n", (root / "languages.txt").c_str());
    return 1;
  }
  struct Owned {
    std::string locale, group, json;
  };
  std::vector<Owned> owned;
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(root, ec)) {
    if (!folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path(), ec)) {
      if (file.path().extension() != ".json") continue;
      Owned d{folder.path().filename().string(), file.path().stem().string(), {}};
      if (!read_file(file.path(), d.json)) {
        std::fprintf(stderr, "%s: cannot be read\n", file.path().c_str());
        return 1;
      }
      owned.push_back(std::move(d));
    }
  }
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", root.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<qm::decisions::TextDocument> documents;
  for (const Owned& d : owned) documents.push_back({d.locale, d.group, d.json});
  std::sort(documents.begin(), documents.end(),
            [](const auto& a, const auto& b) { return std::pair(a.locale, a.group) < std::pair(b.locale, b.group); });
  const auto report =
      qm::decisions::check_message_documents(documents, qm::decisions::read_language_list(languages_text));
  if (list_pending) {
    for (const auto& p : report.pending) std::printf("pending: %s\n", p.c_str());
  } else if (!report.pending.empty()) {
    std::printf("message check: %zu item(s) pending in languages not yet required (--pending lists them)\n",
                report.pending.size());
  }
  for (const auto& f : report.faults) std::fprintf(stderr, "%s\n", f.c_str());
  if (!report.faults.empty()) {
    std::fprintf(stderr, "message check: %zu faults\n", report.faults.size());
    return 1;
  }
  std::printf("message check: %zu documents sound\n", documents.size());
  return 0;
}
