// Checks of names that come from outside (card slugs, map names, set and
// period names) before they become a file or folder name in the vault;
// answer attachments; period labels; trimmed front-matter values.
//
//   if (!is_safe_file_name(slug)) return refuse();
//   std::string folder = attachment_folder(slug);              // "attachments/<slug>"
//   std::string name = attachment_file_name(given, "2025-05-03-101500");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/text_tables.h"

namespace qm::decisions {

inline constexpr std::uint64_t kAttachmentLimitBytes = 26'214'400;  // 25 MB

// One file or folder name: trimmed, 1-200 bytes, no "/", "\" or ":", not
// starting with ".", and no control character (a NUL would cut the path).
bool is_safe_file_name(std::string_view name);

std::string attachment_folder(std::string_view card_slug);

// Why a file is not attached (empty, or over 25 MB), in the person's language.
std::optional<std::string> attachment_problem(std::string_view name, std::uint64_t size, const TextLocale& locale);

// The stored name: `prefix`, "-", and the given name's last part cleaned to
// letters, digits, "." and "_" with "-" between, at most 80 characters.
std::string attachment_file_name(std::string_view given_name, std::string_view prefix);

// "2025", "2025-03", "2025-Q1" or "2025-q1" (digits not range-checked).
bool is_valid_period(std::string_view label);

// The trimmed, non-empty value of a front-matter field.
std::optional<std::string> frontmatter_value(std::string_view note_text, std::string_view key);

}  // namespace qm::decisions
