// The text rules of a letter an agent round drafted for the person's
// accountant: the body cut into paragraphs, the value of a labelled
// front-matter line, the value of a header line (To, Subject, Cc, From,
// Attachments) and the greeting built from the accountant's name.
//
//   letter_paragraphs("Hi,\n\nThe papers:\n- bank.pdf");  // "Hi,", "The papers:", "- bank.pdf"
//   letter_field_value("- **To:** anna@example.com", "To");  // "anna@example.com"
//   salutation("Rudi Vizu (Vizu & Co)");                    // "Dear Rudi Vizu,"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

// Paragraphs end at blank lines and before list items, quotes, headings and
// numbered items; a line ending in a backslash or two blanks keeps its line
// break. Markers stay in the text.
std::vector<std::string> letter_paragraphs(std::string_view body);

// The value of "label: value" (label in any letter case), one pair of double
// quotes removed; nothing when the label does not match or the value is empty.
std::optional<std::string> labelled_value(std::string_view line, std::string_view label);

// The value of a header line "**Name:** v", "**Name**: v" or "Name: v"
// (name in any letter case, list markers before it allowed).
std::optional<std::string> letter_field_value(std::string_view line, std::string_view name);

std::optional<std::string> non_empty_trimmed(std::string_view text);

// The part of a name to greet: before the first "·", "|", "(", ")", ",",
// "–", "—", "/" or ";", trimmed, and only when it holds a letter.
std::optional<std::string> salutation_name(std::string_view name);

// "Dear <name>," or "Hello," when there is no name to greet.
std::string salutation(std::string_view name);

}  // namespace qm::decisions
