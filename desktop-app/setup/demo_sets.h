// The made-up demo books: the offer's words, setting them up through the
// daemon ("/demo/provision") and opening their vault in a window of its own,
// and leaving the Pennyrook edition's made-up household.
//
//   auto offer = demo_offer("empty_books");       // the card's words and weights
//   auto opened = provision_demo();               // the daemon's answer, or the demo failure sentence
#pragma once

#include "desktop-app/setup/setup_replies.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/setup_replies.h"
#include "platform/error.h"

namespace qm::desktop {

qm::Result<DemoOfferReply> demo_offer(std::string_view placement);

// "Couldn't set the demo up: <why> Your own books are unaffected."
std::string demo_failure(std::string_view why);

// Asks the daemon to set the made-up month up, then opens its vault in a
// window of its own (open_vault_window).
qm::Result<models::DemoProvisionReply> provision_demo();

// The made-up household's marker: .pennyrook/demo-household.
bool demo_household_if_present(const std::filesystem::path& vault);
inline constexpr std::string_view kNotTheHousehold = "money_demo_leave: this window is not the made-up household";

}  // namespace qm::desktop
