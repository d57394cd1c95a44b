// What leaves this computer for the makers (a bug report, a favour the
// person agreed to give) is sent by the daemon, and only after the person
// approved the exact bytes. A request from an agent is held: the body is
// built once, kept in the daemon's private folder (which agents never see),
// and shown whole on a card in the person's queue, with the SHA-256 of those
// bytes in the card's front matter. The person's answer "Send" on that card,
// given through the system's own answer path (persons_answer.h), sends the
// held bytes once; nothing an agent passes or writes counts as approval.
//
//   auto outgoing = favour_to_send({.kind = "feedback", .text = "Love it"});
//   auto held = hold_for_the_person(place, *outgoing);     // card + held body; nothing sent
//   ...                                                    // the person answers "Send"
//   auto outcome = send_on_the_persons_answer(vault, held->card);   // sent once
//
// Rules a caller must know:
// - The held body is the one sent: it is never rebuilt, and the signature
//   and its time stamp are the only things added when it is sent.
// - A card answered by anyone but the person sends nothing and leaves the
//   held body waiting for the person's own answer.
// - A card whose shown preview or hash no longer match the held body sends
//   nothing, ever: the held body is dropped and a new request needs a new card.
// - Any answer but "Send" drops the held body unsent.
// - Blocking: files, and the hosted service's request (bounded in time).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/daemon/support/diagnostic_bundle.h"
#include "core-lib/daemon/support/hosted_services.h"
#include "core-lib/services/vault/vault_fence.h"
#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::string_view kSendAnswer = "Send";
inline constexpr std::string_view kDontSendAnswer = "Don't send";

enum class LeavingKind { bug_report, favour };

// The front matter keys of a held send's card.
inline constexpr std::string_view kLeavingKindKey = "leaving_send";
inline constexpr std::string_view kLeavingHashKey = "leaving_sha256";
inline constexpr std::string_view kLeavingOutcomeKey = "leaving_outcome";

// A body ready to go, exactly as it would be sent.
struct Outgoing {
  LeavingKind kind = LeavingKind::bug_report;
  std::string body;
  std::string report_ref;  // bug reports only
};

// A bug report's body: the payload of the sources with a fresh reference
// (and the report it follows), written compactly; the builder's message
// ("load config: ...") when it cannot be built.
Result<Outgoing> bug_report_to_send(const BundleSources& sources, std::string_view description,
                                    const std::optional<std::string>& reporter_email,
                                    const std::optional<std::string>& follows_report);

struct FavourWords {
  std::string kind;
  std::string text;
  std::optional<std::string> attribution = {};
  std::optional<std::string> reply_to = {};
};
// The favour's seven-key body, `kind` and `text` trimmed, stamped now; the
// refusal ("text cannot be empty", a testimonial without an attribution).
Result<Outgoing> favour_to_send(const FavourWords& words);

// Where a held send goes: the vault, its questions folder and its fence.
struct HoldPlace {
  std::filesystem::path vault;
  std::filesystem::path questions;
  services::VaultFence fence;
};

struct HeldSend {
  std::string slug;
  std::string sha256;  // of the body's bytes
  std::filesystem::path card;
};

// <daemon private folder>/leaving: the bodies waiting for the person.
std::optional<std::filesystem::path> held_sends_folder();

// The bytes held for the card `slug`, exactly as they would be sent, only
// when their SHA-256 is `sha256` (the hash the card's record names); none
// when nothing is held or the bytes are not those.
std::optional<std::string> held_send_bytes(std::string_view slug, std::string_view sha256);

// Keeps the body and puts its card on the queue; sends nothing.
Result<HeldSend> hold_for_the_person(const HoldPlace& place, const Outgoing& outgoing);

// The outcome record when this call settled the card's held send (sent,
// refused by the service, unreachable, or declined by the person); none when
// the card is not a held send's, is not answered by the person, or was
// settled before.
std::optional<json::Value> send_on_the_persons_answer(const std::filesystem::path& vault,
                                                      const std::filesystem::path& card);

// The outcome records of a bug report and of a favour for the service's
// reply (or the transport failure), as the tools report them; failures are
// logged.
json::Value bug_report_outcome(const Result<HostedReply>& sent, const std::string& report_ref);
json::Value favour_outcome(const Result<HostedReply>& sent);

}  // namespace qm::daemon
