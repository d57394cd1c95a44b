#include "desktop-app/daemon_link/card_folder_stamps.h"

#include <cstdio>

namespace qm::desktop {

namespace {

// The window's rounds over every card kept, for a card given a second name
// elsewhere since (of which its folder's events say nothing), take a
// quarter of the daemon's share for its own rounds over the same cards and
// every other file of the vault: a round over 50,000 cards of some 3 us
// lasts about 5 minutes, as the daemon's over a vault of 100,000 notes
// beside them does, while an idle window (which looks at the cards every
// few seconds) spends 0.05% of a core on them.
constexpr double kCardRoundsShare = 0.0005;

// Never destroyed: a reader kept by a table that outlives the other statics
// still gives its place back to it.
platform::StampedFolders& shared_stamps() {
  static auto* stamps = new platform::StampedFolders({.suffix = ".md", .pass_share = kCardRoundsShare});
  return *stamps;
}

}  // namespace

CardFolderStamps::CardFolderStamps(bool follow_links) : reader_(shared_stamps().add_reader(follow_links)) {
  if (!reader_)
    own_ = std::make_unique<platform::StampedFolders>(platform::StampedFolders::Options{
        .suffix = ".md", .follow_links = follow_links, .pass_share = kCardRoundsShare});
}

CardFolderStamps::~CardFolderStamps() {
  if (reader_) shared_stamps().drop_reader(*reader_);
}

platform::StampedFolders::Look CardFolderStamps::look(const std::filesystem::path& folder,
                                                      platform::StampedFolders::Opened* opened) {
  platform::StampedFolders::Look look =
      reader_ ? shared_stamps().look(folder, *reader_, opened) : own_->look(folder, 0, opened);
  if (look.out_of_watches)
    std::fputs(
        "fennick_windows: the user's inotify watches ran out: cards with other names are checked at the pace "
        "of the round over every card kept\n",
        stderr);
  return look;
}

}  // namespace qm::desktop
