// The stamps of the vault's card folders, one for the window's process:
// every reader of the cards (the setup question, the tray's count of open
// questions, the inbox and the screens) is a reader of its own of the same
// stamped folders, so that one look's stats serve them all and the pass
// over every card kept is made once a period, not once for each of them.
//
//   CardFolderStamps stamps(/*follow_links=*/false);
//   const platform::StampedFolders::Look look = stamps.look(folder);
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/stamped_folder.h"

namespace qm::desktop {

class CardFolderStamps {
 public:
  explicit CardFolderStamps(bool follow_links);
  ~CardFolderStamps();
  CardFolderStamps(const CardFolderStamps&) = delete;
  CardFolderStamps& operator=(const CardFolderStamps&) = delete;

  // What changed in `folder` since this reader's last look at it (every
  // file on its first), as StampedFolders::look tells it; `opened`, when
  // given, is handed each file a whole listing stamps open.
  platform::StampedFolders::Look look(const std::filesystem::path& folder,
                                      platform::StampedFolders::Opened* opened = nullptr);

 private:
  std::optional<platform::StampedFolders::Reader> reader_;
  // Every reader's place taken: stamps of its own.
  std::unique_ptr<platform::StampedFolders> own_;
};

}  // namespace qm::desktop
