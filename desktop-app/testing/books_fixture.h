// Test support: a vault whose period close the daemon's index has read,
// note by note (the index file where the desktop looks for it), with the
// March books of a set called "acme" on demand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/test_support.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"

namespace qm::desktop::fakes {

namespace fs = std::filesystem;

inline constexpr std::int64_t kApril3 = 1743638400;  // 2025-04-03T00:00:00Z

inline void write_books_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The period-close notes of a vault folder, each read into the index as
// the daemon's watcher reads it.
class PeriodCloseNotes {
 public:
  explicit PeriodCloseNotes(fs::path root) : root_(std::move(root)) { fs::create_directories(root_ / "Registry"); }
  ~PeriodCloseNotes() {
    index_.reset();
    std::error_code ec;
    fs::remove_all(registry_index_path(root_).parent_path(), ec);
  }
  PeriodCloseNotes(const PeriodCloseNotes&) = delete;
  PeriodCloseNotes& operator=(const PeriodCloseNotes&) = delete;

  const fs::path& root() const { return root_; }
  fs::path period(std::string_view books, std::string_view key) const {
    return root_ / "Notes/bookkeeping" / std::string(books) / std::string(key);
  }
  void open_index() {
    fs::create_directories(registry_index_path(root_).parent_path());
    auto opened = index::open_registry_index_at(root_ / "Registry", registry_index_path(root_));
    ASSERT_TRUE(opened) << opened.error().display();
    index_ = *opened;
    index::testing::rows_stand_until_rebuild(*index_);
  }
  // Reads a note the daemon wrote (or a test wrote in its place) into the index.
  void reindex(const fs::path& file) {
    if (!index_) open_index();
    auto indexed = index::index_period_close_file(*index_, file);
    ASSERT_TRUE(indexed) << indexed.error().display();
  }
  void note(const fs::path& file, std::string_view text) {
    write_books_file(file, text);
    reindex(file);
  }
  void run(std::string_view books, std::string_view key, std::string_view status) {
    note(period(books, key) / "run.md", "---\nkind: period_close_run\nperiod: " + std::string(key) +
                                            "\nstatus: " + std::string(status) +
                                            "\naccountant: Rudi Vizu \u00b7 Vizu & Co\ncurrent_activity: Reading mail\n"
                                            "updated_at: 2025-04-02T10:00:00Z\n---\n");
  }
  void item(std::string_view books, std::string_view key, std::string_view front) {
    note(period(books, key) / "items" / ("item-" + std::to_string(++items_) + ".md"),
         "---\nperiod: " + std::string(key) + "\n" + std::string(front) + "---\n");
  }
  // The March books of Acme: a paid line with its file staged, one still
  // sought, a photo that may be a receipt, one left out.
  void march() {
    write_books_file(root_ / "Notes/bookkeeping/books/acme.md",
                     "---\nname: Acme Trading Company of the North\nrecipient: bookkeeper\n---\n");
    run("acme", "2025-03", "review");
    item("acme", "2025-03",
         "line_key: t1\nkind: transaction\nsort_order: 1\ndate: 2025-03-03\nvendor: Spotify AB\namount: -9.99\n"
         "source: Gmail receipt\nstatus: matched\nreceipt_path: receipts/spotify-2025-03.PDF\n");
    item("acme", "2025-03",
         "line_key: t2\nkind: transaction\nsort_order: 2\ndate: 2025-02-30\nvendor: Rovu\nstatus: pending\n");
    item("acme", "2025-03", "line_key: c1\nkind: receipt\nsort_order: 3\nstatus: candidate\nphoto_uuid: p-1\n");
    item("acme", "2025-03", "line_key: x1\nkind: receipt\nsort_order: 4\nstatus: excluded\nwhy: private\n");
    write_books_file(period("acme", "2025-03") / "attachments-to-send/spotify-2025-03.pdf", "%PDF");
    write_books_file(period("acme", "2025-03") / "accountant-email-draft.md",
                     "---\nsubject: March books\nto: Rudi Vizu <rudi@vizu.example>\n---\nDear Rudi,\n\nHere are the "
                     "March books, all but one receipt.\n");
  }

 private:
  fs::path root_;
  index::RegistryIndexHandle index_;
  int items_ = 0;
};

// The same over a chosen open vault.
class BooksVault : public ::testing::Test, protected ChosenVault, public PeriodCloseNotes {
 protected:
  BooksVault() : PeriodCloseNotes(ChosenVault::root()) {}
  using PeriodCloseNotes::root;
};

}  // namespace qm::desktop::fakes
