// Receipts of the person's answers, written by the daemon when the person
// answers through the person's channel (the app, or `app` on this computer).
//
// A round of an agent can write vault files, so it could write "Allow" or
// "yes" into a card itself, and a receipt beside it. A receipt counts only
// when it is signed (HMAC-SHA256) with the receipts key, receipts.key in the
// daemon's private folder, which agents never see; it is bound to one card
// instance (the vault, the card's slug and its creation time), to what the
// person was shown (the card's kind and the hash of its shown content,
// granting_cards.h) and to the answer, and it is accepted once: the first
// use records its id as used in the private folder. Receipts signed before
// they bound what was shown no longer hold.
//
//   auto receipt = record_answer_receipt(vault, "may-i-work-as-you", "2025-03-01T08:00:00Z", "I accept", "app",
//                                        {"consent", shown_sha256});
//   auto found = answer_receipt_for(vault, "may-i-work-as-you");   // signed, of this vault and slug
//   if (found && found->created == card_created(card_text) && use_answer_receipt(*found)) ... grant once
//
// Receipts live in <private folder>/receipts/<vault key>/<slug>.json and the
// used ids in <private folder>/receipts/used/. The vault key follows the
// vault's id once this user's private record binds that id to the vault's
// root folder (bind_vault_answers, as the vault is opened), so the person's
// answers move with the vault and a copy, which carries the id but is
// another folder, finds none of them; before that it is made of the vault's
// resolved path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::services {

// `by` of an answer the person gave.
inline constexpr std::string_view kAnsweredByPerson = "user";

// What the person was shown when answering: the card's kind and the
// SHA-256 of its shown content (shown_card_sha256).
struct ShownAs {
  std::string kind;
  std::string sha256;
  // The SHA-256 of the question's text as the person's screen drew it,
  // when the screen named it: the answer is bound to that question.
  std::string question_sha256 = {};
  friend bool operator==(const ShownAs&, const ShownAs&) = default;
};

struct AnswerReceipt {
  std::string id;     // 32 random hexadecimal digits
  std::string vault;  // the vault's resolved path
  std::string slug;
  std::string created;  // the card's creation time as the card gives it
  std::string answer;
  std::string by;
  std::string via;
  std::string at;    // UTC, "%Y-%m-%dT%H:%M:%SZ"
  std::string kind;  // of the card as shown
  std::string shown_sha256;
  std::string mac;  // HMAC-SHA256 of the fields above and the one below, hexadecimal
  // ShownAs::question_sha256; signed only when there is one, so receipts
  // written before it was kept still hold.
  std::string question_sha256 = {};
  // The vault's id where its answers were bound to it (answers_vault_id);
  // signed only when there is one, so receipts written before still hold.
  // A receipt with an id belongs to the vault bound to that id wherever it
  // stands now; one without, to the place it names.
  std::string vault_id = {};
  friend bool operator==(const AnswerReceipt&, const AnswerReceipt&) = default;
};

// The card's creation time: its `asked_at`, else `created_at`, else
// `created`; empty when it has none.
std::string card_created(std::string_view card_text);

// The vault's id when this user's private record binds it to this very
// folder (its root's identity on its disk); empty otherwise: a vault never
// opened since ids were bound, a copy, or a folder whose vault-id file was
// given another vault's id.
std::string answers_vault_id(const std::filesystem::path& vault);

// Whether a receipt or seal signed for the place `signed_place` and the id
// `signed_id` (empty in ones signed before ids were bound) is this vault's:
// the same bound id; or, without one, the vault's place now or a place its
// answers were taken over from when it was bound.
bool signed_for_vault(const std::filesystem::path& vault, std::string_view signed_place, std::string_view signed_id);

// The places a receipt or seal of this vault without an id may name: its
// resolved path now, then those its answers were taken over from.
std::vector<std::string> receipts_vault_places(const std::filesystem::path& vault);

// As the vault is opened as the vault (by the window, or a daemon), after
// its id is settled: binds its id to its root folder in the private folder,
// and takes over what was kept under the path keys of its place and of
// `was_at` (the place it stood at before a move): receipts, seals and the
// other private folders of the vault. Merged, never dropped: an entry that
// stands at both keys stays at the old one.
Result<void> bind_vault_answers(const std::filesystem::path& vault, const std::optional<std::filesystem::path>& was_at);

// What settling the vault's place leaves: its id, and the place it stood
// at before a move, whose answers bind_vault_answers takes over.
struct SettledVaultPlace {
  std::string id;
  std::optional<std::filesystem::path> was_at;
};

// The part of an open of the vault as the vault that nothing may be noted
// before: the place it left (place_vault_left), its id (settle_vault_id)
// and its index cache (take_over_vault_cache). Its answers are bound
// afterwards (bind_vault_answers), which a daemon does once it listens:
// the binding's key is the run's first digest, and the first digest loads
// the crypto library, which its first answers never need.
Result<SettledVaultPlace> settle_vault_place(const std::filesystem::path& vault);

// Everything an open of the vault as the vault settles: its place
// (settle_vault_place), then its answers (bind_vault_answers). The id it
// holds afterwards.
Result<std::string> open_as_the_vault(const std::filesystem::path& vault);

// <private folder>/receipts/<vault key>; none without a configuration folder.
std::optional<std::filesystem::path> answer_receipts_dir(const std::filesystem::path& vault);

// Writes (replaces) the signed receipt of the person's answer on the card
// `slug` created at `created`, stamped now. Fails for a slug that is not a
// plain file name, or when the key or the receipt cannot be written.
Result<AnswerReceipt> record_answer_receipt(const std::filesystem::path& vault, std::string_view slug,
                                            std::string_view created, std::string_view answer, std::string_view via,
                                            const ShownAs& shown);

namespace detail {
// As record_answer_receipt, stamped `at` instead of now: for tests whose
// clock is fixed, which need a receipt matching the card's answered_at.
Result<AnswerReceipt> record_answer_receipt_at(const std::filesystem::path& vault, std::string_view slug,
                                               std::string_view created, std::string_view answer, std::string_view via,
                                               std::string_view at, const ShownAs& shown);
}  // namespace detail

// The receipt of the card `slug` in this vault; none when there is none, it
// cannot be read, its signature does not hold under this user's key, or it
// names another vault or card. Whether it was used is not looked at.
std::optional<AnswerReceipt> answer_receipt_for(const std::filesystem::path& vault, std::string_view slug);

// Whether the receipt was used already.
bool answer_receipt_used(const AnswerReceipt& receipt);

// Marks the receipt used: true when this call did (its first use), false
// when it had been used or the mark cannot be written.
bool use_answer_receipt(const AnswerReceipt& receipt);

// Removes the receipt of the card `slug` in this vault, when there is one.
void forget_answer_receipt(const std::filesystem::path& vault, std::string_view slug);

// The receipts key, to sign with: made on first use. A key file that went
// away or was emptied while the daemon runs gets the key it held written
// back; with no key held, a new one is refused in words while receipts or
// seals made with the lost key are kept, since none of them would hold.
Result<std::string> receipts_signing_key();

// The receipts key, to check a signature with: never made anew (a receipt
// or seal is no reason to make a key), but written back as above.
std::optional<std::string> receipts_checking_key();

}  // namespace qm::services
