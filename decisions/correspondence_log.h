// The log of what went back and forth with the accountant
// (`accountant-correspondence.md`): entries under "## <kind> · <time>"
// headings, and the small decisions the letters screens make over them.
//
//   auto entries = parse_correspondence_log(text);
//   bool waiting = awaiting_reply(entries);     // the last letter was ours
//   std::string line = entry_gist(entries.back().body);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

struct CorrespondenceEntry {
  std::string head;                 // the heading before its first " · "
  std::string body;                 // trimmed, never empty
  std::optional<std::string> when;  // the heading after its first " · "
  friend bool operator==(const CorrespondenceEntry&, const CorrespondenceEntry&) = default;
};

std::vector<CorrespondenceEntry> parse_correspondence_log(std::string_view text);

std::string_view entry_kind(std::string_view text);
bool is_reply_entry(std::string_view head);
bool is_sent_entry(std::string_view head);

// 2: a letter (a reply or a sent one); 1: the person's own words; 0: other.
int entry_voice(std::string_view head);

// True when the last letter in the log is one that was sent.
bool awaiting_reply(const std::vector<CorrespondenceEntry>& entries);

// The body's leading "> " lines as one text.
std::optional<std::string> leading_quote(std::string_view body);
std::string after_leading_quote(std::string_view body);

// The first paragraph as one plain line: list and heading markers and
// emphasis marks removed.
std::string plain_first_paragraph(std::string_view text);

// What an entry says in one line: its leading quote, else its first
// paragraph after that quote.
std::string entry_gist(std::string_view body);

}  // namespace qm::decisions
