// Lines of a card's front matter that card readers have told apart (quoted
// and bare values, a key without its blank, indented keys, a quote left
// open, block values, front-matter fences): tests put cards together from
// them at random and ask every reader the same question.
#pragma once

#include <string>
#include <vector>

namespace qm::decisions::testing {

inline const std::vector<std::string>& card_line_pieces() {
  static const std::vector<std::string> pieces = {"status: open",
                                                  "status: 'open'",
                                                  "status: \"open\"",
                                                  "status:",
                                                  "status: ",
                                                  "status: answered",
                                                  "status: 5",
                                                  "  status: open",
                                                  "question: \"Is",
                                                  "question: 'It''s'",
                                                  "  more words\"",
                                                  "kind: judgment",
                                                  "note: |",
                                                  "# heading",
                                                  "slug: \"other\"",
                                                  "slug:",
                                                  "status: open # c",
                                                  "asked_at: 2026-05-01T10:00:00Z",
                                                  "",
                                                  "---x",
                                                  "---:",
                                                  "question: a: b",
                                                  "status: Open",
                                                  "status: open\r"};
  return pieces;
}

}  // namespace qm::decisions::testing
