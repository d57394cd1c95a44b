// What the person typed and has not sent yet (half-typed card answers and
// the Books screen's message), kept on disk so that a quit, a crash or a
// kill of the window does not lose it. One file per window, in the
// application's own machine-local folder (never the vault, whose history
// would keep every keystroke):
//   <app local folder>/drafts/<vault window key>.json
//
//   auto kept = read_page_drafts(*page_drafts_path());   // nothing on a damaged file
//   (void)write_page_drafts(*page_drafts_path(), drafts);  // atomic; empty removes it
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "platform/error.h"

namespace qm::desktop {

// One card's draft, with the question it was typed under: a draft offered
// back to a card whose question changed meanwhile is said to be so.
struct CardDraft {
  std::string question, slug, text;
};
struct PageDrafts {
  std::vector<CardDraft> answers;
  std::string books;  // the Books screen's message; empty when none
};

// The file of this window's drafts; none without a local data folder.
std::optional<std::filesystem::path> page_drafts_path();

// The drafts kept in `path`. A missing, unreadable, oversized or damaged
// file gives none (a damaged one is logged): a draft is never worth a
// window that does not start.
PageDrafts read_page_drafts(const std::filesystem::path& path);

// Replaces the file with `drafts` (written whole or not at all); no drafts
// at all removes it.
qm::Result<void> write_page_drafts(const std::filesystem::path& path, const PageDrafts& drafts);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::CardDraft> =
    record<desktop::CardDraft>("CardDraft", field(&desktop::CardDraft::question, "question"),
                               field(&desktop::CardDraft::slug, "slug"), field(&desktop::CardDraft::text, "text"));
template <>
inline constexpr auto describe<desktop::PageDrafts> = record<desktop::PageDrafts>(
    "PageDrafts", field(&desktop::PageDrafts::answers, "answers"), field(&desktop::PageDrafts::books, "books"));
}  // namespace qm::codec
