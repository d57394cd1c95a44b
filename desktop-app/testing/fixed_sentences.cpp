// Writes the page's table of the fixed sentences it recognises in replies
// (failures in the program's own words, kept so in the replies, that the
// page tells in the person's language), from the constants the program
// answers with: a sentence reworded in the program is reworded in the page
// at the same build, and no copy of one is kept by hand.
//   qm_fixed_sentences <page script> <JSON table>
//   qm_fixed_sentences                  the declarations, on standard output
// The page script defines FIXED_SENTENCES (joined ahead of the shell's
// script); the JSON table is the same for the page's tests; the
// declarations name the keys for TypeScript's checker (types/).
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/areas/areas_replies.h"
#include "desktop-app/daemon_link/shown_cards.h"

namespace {

// The page's key for each sentence, in the order the page's table lists them.
constexpr std::pair<std::string_view, std::string_view> kSentences[] = {
    {"index_damaged", qm::index::kDamagedIndexText},
    {"index_being_rebuilt", qm::index::kIndexBeingRebuiltText},
    {"areas_workspace_own_window", qm::desktop::kWorkspaceOwnWindowText},
    {"answer_card_answered_elsewhere", qm::desktop::kAnsweredInAnotherWindow},
    {"answer_card_vault_moved", qm::desktop::kVaultMovedRefusal},
    {"answer_card_not_raised_here", qm::desktop::kNotRaisedHereRefusal},
};

bool write_file(const char* path, const std::string& text) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: qm_fixed_sentences [<page script> <JSON table>]\n");
    return 2;
  }
  qm::json::Object table;
  for (const auto& [key, text] : kSentences) table.emplace(std::string(key), qm::json::Value(std::string(text)));
  const std::string json = qm::json::to_text(qm::json::Value(std::move(table)));
  const std::string script =
      "// Written at build time from the program's constants: the fixed sentences\n"
      "// of its replies that the page recognises, by the page's key for each.\n"
      "var FIXED_SENTENCES = " +
      json + ";\n";
  std::string declarations =
      "// Written by qm_fixed_sentences (ctest desktop_page_fixed_sentences_written): the\n"
      "// keys of the page's table of the program's fixed sentences.\n"
      "declare var FIXED_SENTENCES: {\n";
  for (const auto& [key, text] : kSentences) declarations += "  readonly " + std::string(key) + ": string;\n";
  declarations += "};\n";
  if (argc == 1) return std::fputs(declarations.c_str(), stdout) >= 0 ? 0 : 1;
  if (!write_file(argv[1], script) || !write_file(argv[2], json + "\n")) {
    std::perror("qm_fixed_sentences");
    return 1;
  }
  return 0;
}
