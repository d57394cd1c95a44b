// The edition gate of the page's commands. A build serves one product
// (QM_DESKTOP_EDITION, "Tallyfern" unless the build says otherwise); the
// screens of other editions' families answer their family's refusal in a
// build that does not serve them, after their arguments were read and
// before anything is read, written or sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop-app/dispatch/command_table.h"

namespace qm::desktop {

// The product this program serves (linked into each program).
std::string_view build_product();

// Whether a build of `product` serves the family.
bool product_serves(std::string_view product, Family family);

// None when `product` serves the family; otherwise the family's refusal for
// the command `name` ("qm_events is a Quillmoor command and this is a
// Tallyfern build").
std::optional<std::string> edition_refusal(Family family, std::string_view name, std::string_view product);

}  // namespace qm::desktop
