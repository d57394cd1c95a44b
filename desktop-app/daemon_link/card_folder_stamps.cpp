#include "desktop-app/daemon_link/card_folder_stamps.h"

#include <cstdio>

namespace qm::desktop {

namespace {

// Never destroyed: a reader kept by a table that outlives the other statics
// still gives its place back to it.
platform::StampedFolders& shared_stamps() {
  static auto* stamps = new platform::StampedFolders({.suffix = ".md"});
  return *stamps;
}

}  // namespace

CardFolderStamps::CardFolderStamps(bool follow_links) : reader_(shared_stamps().add_reader(follow_links)) {
  if (!reader_)
    own_ = std::make_unique<platform::StampedFolders>(
        platform::StampedFolders::Options{.suffix = ".md", .follow_links = follow_links});
}

CardFolderStamps::~CardFolderStamps() {
  if (reader_) shared_stamps().drop_reader(*reader_);
}

platform::StampedFolders::Look CardFolderStamps::look(const std::filesystem::path& folder) {
  platform::StampedFolders::Look look = reader_ ? shared_stamps().look(folder, *reader_) : own_->look(folder);
  if (look.out_of_watches)
    std::fputs(
        "fennick_windows: the user's inotify watches ran out: cards with other names are checked at the pace "
        "of the round over every card kept\n",
        stderr);
  return look;
}

}  // namespace qm::desktop
