// The books screen of one set of books and one period: how far the period
// close has got, every line of the books, the files that go with the letter
// to the accountant, the letter itself, how to send it and what came back.
// Built on every request from the vault's files and the registry index,
// read-only; it never fails (what it could not read shows in `error` and in
// empty parts).
//
//   BooksView view = books_view(vault_root_dir(), "acme", "2025-03");
//   view.window_title, view.lines, ...;   // the reply of `letter`, as its row writes it
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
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
  std::string period, period_label, window_title, books, books_name, recipient, recipient_word, status, phase, activity,
      updated_at;
  std::vector<BooksLine> rows;
  std::int64_t staged_count = 0;
  std::vector<BooksAttachment> attachments;
  std::string attached_line;
  std::int64_t candidate_count = 0, excluded_count = 0;
  std::string subject, greeting, sign_off;
  std::optional<LetterProse> prose;  // none until the index is read
  std::optional<std::string> notes;
  std::string notes_heading;
  std::optional<std::string> recipient_line;
  std::string letter_markdown, letter_plain;
  LetterStage stage = LetterStage::working;
  std::optional<std::string> eyebrow;
  std::string steer_placeholder;
  std::optional<std::string> ready_line, ready_note;
  std::optional<SendBlock> send;
  std::optional<AfterReply> after;  // once sent or filed
  std::optional<NextUp> next_up;
  std::optional<EmptyBooks> empty_books;
  std::optional<BooksDoor> door;  // none until the index is read
  std::optional<DeliveryReply> delivery;
  std::string index_path;
  std::optional<std::string> error;
  bool awaiting_index = false;
};

BooksView books_view(const std::filesystem::path& vault, std::string_view books, std::string_view period);
// The same with the present time given (seconds since 1970), for tests.
BooksView books_view_at(const std::filesystem::path& vault, std::string_view books, std::string_view period,
                        std::int64_t now);

// What the view says of how the period's run goes (its `status`, `activity`
// and `updated_at`), the same texts, read from the index alone: for the
// status line asked every few seconds, which needs nothing else of the view.
struct BooksRunFacts {
  std::string status, activity, updated_at;
};
BooksRunFacts books_run_facts(const std::filesystem::path& vault, std::string_view books, std::string_view period);

std::string_view letter_stage_word(LetterStage stage);

// The books name for a window title: whole below 29 grapheme clusters, else
// the first 14, "…" and the last 13.
std::string shortened_books_name(std::string_view name);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe_enum<desktop::LetterStage> = enumeration<desktop::LetterStage>(
    "LetterStage", word(desktop::LetterStage::working, "working"),
    word(desktop::LetterStage::ready_to_send, "ready_to_send"), word(desktop::LetterStage::sent, "sent"),
    word(desktop::LetterStage::filed, "filed"));
template <>
inline constexpr auto describe<desktop::BooksLine> = record<desktop::BooksLine>(
    "BooksLine", QM_REPLY_FIELD(desktop::BooksLine, amount), QM_REPLY_FIELD(desktop::BooksLine, currency),
    QM_REPLY_FIELD(desktop::BooksLine, date), QM_REPLY_FIELD(desktop::BooksLine, detail),
    QM_REPLY_FIELD(desktop::BooksLine, kind), QM_REPLY_FIELD(desktop::BooksLine, label),
    QM_REPLY_FIELD(desktop::BooksLine, line_key), QM_REPLY_FIELD(desktop::BooksLine, photo_uuid),
    QM_REPLY_FIELD(desktop::BooksLine, receipt_path), QM_REPLY_FIELD(desktop::BooksLine, sort_order),
    QM_REPLY_FIELD(desktop::BooksLine, source), QM_REPLY_FIELD(desktop::BooksLine, staged),
    QM_REPLY_FIELD(desktop::BooksLine, staged_as), QM_REPLY_FIELD(desktop::BooksLine, status),
    QM_REPLY_FIELD(desktop::BooksLine, vendor), QM_REPLY_FIELD(desktop::BooksLine, why));
template <>
inline constexpr auto describe<desktop::BooksAttachment> = record<desktop::BooksAttachment>(
    "BooksAttachment", QM_REPLY_FIELD(desktop::BooksAttachment, filename),
    QM_REPLY_FIELD(desktop::BooksAttachment, number), QM_REPLY_FIELD(desktop::BooksAttachment, phrase),
    QM_REPLY_FIELD(desktop::BooksAttachment, waiting_for));
// The reply of `letter`: the whole screen.
template <>
inline constexpr auto describe<desktop::BooksView> = record<desktop::BooksView>(
    "BooksView", QM_REPLY_FIELD(desktop::BooksView, activity), QM_REPLY_FIELD(desktop::BooksView, after),
    QM_REPLY_FIELD(desktop::BooksView, attached_line), QM_REPLY_FIELD(desktop::BooksView, attachments),
    QM_REPLY_FIELD(desktop::BooksView, awaiting_index), QM_REPLY_FIELD(desktop::BooksView, books),
    QM_REPLY_FIELD(desktop::BooksView, books_name), QM_REPLY_FIELD(desktop::BooksView, candidate_count),
    QM_REPLY_FIELD(desktop::BooksView, delivery), QM_REPLY_FIELD(desktop::BooksView, door),
    QM_REPLY_FIELD(desktop::BooksView, empty_books), QM_REPLY_FIELD(desktop::BooksView, error),
    QM_REPLY_FIELD(desktop::BooksView, excluded_count), QM_REPLY_FIELD(desktop::BooksView, eyebrow),
    QM_REPLY_FIELD(desktop::BooksView, greeting), QM_REPLY_FIELD(desktop::BooksView, index_path),
    QM_REPLY_FIELD(desktop::BooksView, letter_markdown), QM_REPLY_FIELD(desktop::BooksView, letter_plain),
    QM_REPLY_FIELD(desktop::BooksView, next_up), QM_REPLY_FIELD(desktop::BooksView, notes),
    QM_REPLY_FIELD(desktop::BooksView, notes_heading), QM_REPLY_FIELD(desktop::BooksView, period),
    QM_REPLY_FIELD(desktop::BooksView, period_label), QM_REPLY_FIELD(desktop::BooksView, phase),
    QM_REPLY_FIELD(desktop::BooksView, prose), QM_REPLY_FIELD(desktop::BooksView, ready_line),
    QM_REPLY_FIELD(desktop::BooksView, ready_note), QM_REPLY_FIELD(desktop::BooksView, recipient),
    QM_REPLY_FIELD(desktop::BooksView, recipient_line), QM_REPLY_FIELD(desktop::BooksView, recipient_word),
    QM_REPLY_FIELD(desktop::BooksView, rows), QM_REPLY_FIELD(desktop::BooksView, send),
    QM_REPLY_FIELD(desktop::BooksView, sign_off), QM_REPLY_FIELD(desktop::BooksView, stage),
    QM_REPLY_FIELD(desktop::BooksView, staged_count), QM_REPLY_FIELD(desktop::BooksView, status),
    QM_REPLY_FIELD(desktop::BooksView, steer_placeholder), QM_REPLY_FIELD(desktop::BooksView, subject),
    QM_REPLY_FIELD(desktop::BooksView, updated_at), QM_REPLY_FIELD(desktop::BooksView, window_title));
}  // namespace qm::codec
