// What a copy of the application keeps alive once its main window exists
// (app_services.h starts it), and the older-copy warning's words.
#pragma once

#include <memory>
#include <string>

#include "desktop-app/dispatch/app_context.h"

namespace qm::desktop {

class WindowServices {
 public:
  virtual ~WindowServices() = default;
};

// The older-copy warning's title and body in the vault's interface language.
std::pair<std::string, std::string> older_copy_message(const std::optional<std::string>& build);

}  // namespace qm::desktop
