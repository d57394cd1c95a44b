// The books screen of one set of books and one period: how far the period
// close has got, every line of the books, the files that go with the letter
// to the accountant, the letter itself, how to send it and what came back.
// Built on every request from the vault's files and the registry index,
// read-only; it never fails (what it could not read shows in `error` and in
// empty parts).
//
//   BooksView view = books_view(vault_root_dir(), "acme", "2025-03");
//   reply(books_view_json(view));   // the reply of `letter`
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "desktop-app/books/books_letter.h"

namespace qm::desktop {

struct BooksLine {
  std::string line_key;
  std::string kind;
  std::int64_t sort_order = 0;
  std::optional<std::string> date, vendor, label;
  std::optional<double> amount;
  std::optional<std::string> currency, status, why, source, detail, staged_as, receipt_path, photo_uuid;
  bool staged = false;
};

struct BooksAttachment {
  std::int64_t number = 0;
  std::optional<std::string> filename, waiting_for, phrase;
};

enum class LetterStage : std::uint8_t { working, ready_to_send, sent, filed };

struct BooksView {
  std::string period, period_label, window_title, books, books_name, recipient, recipient_word, status, phase,
      activity, updated_at;
  std::vector<BooksLine> rows;
  std::int64_t staged_count = 0;
  std::vector<BooksAttachment> attachments;
  std::string attached_line;
  std::int64_t candidate_count = 0, excluded_count = 0;
  std::string subject, greeting, sign_off;
  json::Value prose;
  std::optional<std::string> notes;
  std::string notes_heading;
  std::optional<std::string> recipient_line;
  std::string letter_markdown, letter_plain;
  LetterStage stage = LetterStage::working;
  std::optional<std::string> eyebrow;
  std::string steer_placeholder;
  std::optional<std::string> ready_line, ready_note;
  std::optional<SendBlock> send;
  json::Value after, next_up, empty_books, door, delivery;
  std::string index_path;
  std::optional<std::string> error;
  bool awaiting_index = false;
};

BooksView books_view(const std::filesystem::path& vault, std::string_view books, std::string_view period);
// The same with the present time given (seconds since 1970), for tests.
BooksView books_view_at(const std::filesystem::path& vault, std::string_view books, std::string_view period,
                        std::int64_t now);

json::Value books_view_json(const BooksView& view);
std::string_view letter_stage_word(LetterStage stage);

// The books name for a window title: whole below 29 grapheme clusters, else
// the first 14, "…" and the last 13.
std::string shortened_books_name(std::string_view name);

}  // namespace qm::desktop
