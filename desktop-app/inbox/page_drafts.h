// What the person typed and has not sent yet (half-typed card answers, the
// Books screen's message, the Money screen's ask and the answer to the first
// question), kept on disk so that a quit, a crash or a kill of the window
// does not lose it. One file per window, in the
// application's own machine-local folder (never the vault, whose history
// would keep every keystroke):
//   <app local folder>/drafts/<vault window key>.json
// Each page the window serves keeps its own part of the file, under the
// page's own key, so that two pages never write over each other's words;
// a page's write merges its part in under the folder's lock. A page that
// starts is offered what every part holds, and its first write takes over
// the parts it was offered (unless their page wrote again since).
//
//   auto kept = read_page_drafts(*page_drafts_path());   // nothing on a damaged file
//   (void)write_page_drafts(*page_drafts_path(), drafts);  // atomic; empty removes the page's part
//
// The file: {"pages":[{"page":"<key>","stamp":N,"answers":[...],"books":"...","money":"...","first":"..."}]}
// ("money" and "first" only when there is one, so that a window of before
// reads it too).
// A file of the older form, one page's {"answers":[...],"books":"..."}, is
// read as the part of a page with the empty key (a page naming no key
// writes that part), and a draft in it that names no hash of its card is
// offered as typed under a card that may have changed since.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "platform/error.h"

namespace qm::desktop {

// One card's draft, with the card it was typed under: the daemon's hash of
// everything the card showed (`shown_sha256`) and the fields the page names
// when that changed; a draft offered back to a card that changed meanwhile
// is said to be so.
struct CardDraft {
  std::string question, slug, text;
  std::optional<std::string> shown_sha256 = {}, note = {}, choices = {}, asked_by = {};
};
// What one page keeps, as it sends it and is offered it. `page` is the
// page's own key (none: the window's page of old); `took` names the parts
// a start offered (their key and stamp), for the first write to take over.
struct PageDrafts {
  std::vector<CardDraft> answers;
  std::string books;  // the Books screen's message; empty when none
  std::optional<std::string> page = {};
  std::optional<std::vector<std::string>> took = {};
  std::string money = {};  // the Money screen's ask; empty when none
  std::string first = {};  // the answer to the first question; empty when none
};
// One page's part of the file; `stamp` orders the writes.
struct PagePart {
  std::string page;
  std::uint64_t stamp = 0;
  std::vector<CardDraft> answers;
  std::string books;
  std::string money = {};
  std::string first = {};
};
struct KeptDrafts {
  std::vector<PagePart> pages;
};

// The most the drafts file holds, every page's together: a larger file is
// not read at a window's start.
inline constexpr std::uint64_t kPageDraftsMaxBytes = 4 * 1024 * 1024;
// The refusal of a write that would make the file larger (the page words it
// in the person's language), and of any write over a file that is larger
// already (it holds other pages' words that could not be read).
inline constexpr std::string_view kDraftsTooLarge = "drafts not kept: too large to keep with the other pages' drafts";

// The file of this window's drafts; none without a local data folder.
std::optional<std::filesystem::path> page_drafts_path();

// The drafts kept in `path`, every page's (for one slug, the latest
// written; the Books message of the page that wrote last), with `took`
// naming the parts read. A missing, unreadable, oversized or damaged file
// gives none (a damaged one is logged): a draft is never worth a window
// that does not start.
PageDrafts read_page_drafts(const std::filesystem::path& path);

// Writes the part of the page `drafts.page` names (written whole or not at
// all), taking over the parts `drafts.took` names whose page has not
// written since; the other pages' parts stay. A page with no drafts at all
// leaves no part, and a file with no part is removed. A write that would
// make the file larger than kPageDraftsMaxBytes, or any write over a file
// larger already, fails with kDraftsTooLarge and changes nothing.
qm::Result<void> write_page_drafts(const std::filesystem::path& path, const PageDrafts& drafts);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::CardDraft> = record<desktop::CardDraft>(
    "CardDraft", field(&desktop::CardDraft::question, "question"), field(&desktop::CardDraft::slug, "slug"),
    field(&desktop::CardDraft::text, "text"), field(&desktop::CardDraft::shown_sha256, "shown_sha256").omit_if_none(),
    field(&desktop::CardDraft::note, "note").omit_if_none(),
    field(&desktop::CardDraft::choices, "choices").omit_if_none(),
    field(&desktop::CardDraft::asked_by, "asked_by").omit_if_none());
template <>
inline constexpr auto describe<desktop::PageDrafts> = record<desktop::PageDrafts>(
    "PageDrafts", field(&desktop::PageDrafts::answers, "answers"), field(&desktop::PageDrafts::books, "books"),
    field(&desktop::PageDrafts::page, "page").omit_if_none(), field(&desktop::PageDrafts::took, "took").omit_if_none(),
    field(&desktop::PageDrafts::money, "money").defaulted().omit_if_empty(),
    field(&desktop::PageDrafts::first, "first").defaulted().omit_if_empty());
template <>
inline constexpr auto describe<desktop::PagePart> = record<desktop::PagePart>(
    "PagePart", field(&desktop::PagePart::page, "page"), field(&desktop::PagePart::stamp, "stamp"),
    field(&desktop::PagePart::answers, "answers"), field(&desktop::PagePart::books, "books"),
    field(&desktop::PagePart::money, "money").defaulted().omit_if_empty(),
    field(&desktop::PagePart::first, "first").defaulted().omit_if_empty());
template <>
inline constexpr auto describe<desktop::KeptDrafts> =
    record<desktop::KeptDrafts>("KeptDrafts", field(&desktop::KeptDrafts::pages, "pages"));
}  // namespace qm::codec
