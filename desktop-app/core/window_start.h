// What a copy of the application starts once its main window exists: its
// window record, its window channel (another copy may ask it to raise its
// window or to close), and in the primary copy the listener of a newer
// copy's quit request and the tray.
#pragma once

#include <memory>
#include <string>

#include "desktop-app/core/app_context.h"

namespace qm::desktop {

class WindowServices {
 public:
  virtual ~WindowServices() = default;
};

// `primary`: the copy started without --vault. Failures are logged; the
// copy runs on without what failed.
std::unique_ptr<WindowServices> start_window_services(AppContext& app, bool primary);

// The older-copy warning's title and body in the vault's interface language.
std::pair<std::string, std::string> older_copy_message(const std::optional<std::string>& build);

}  // namespace qm::desktop
