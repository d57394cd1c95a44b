#include "core-lib/services/answer_receipts.h"

#include <algorithm>
#include <chrono>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "base/atomic_write.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_life.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/hmac.h"
#include "platform/processes.h"
#include "platform/secret_box.h"
#include "platform/sha256.h"

namespace qm::codec {

template <>
inline constexpr auto describe<services::AnswerReceipt> = record<services::AnswerReceipt>(
    "AnswerReceipt", field(&services::AnswerReceipt::id, "id"), field(&services::AnswerReceipt::vault, "vault"),
    field(&services::AnswerReceipt::slug, "slug"), field(&services::AnswerReceipt::created, "created"),
    field(&services::AnswerReceipt::answer, "answer"), field(&services::AnswerReceipt::by, "by"),
    field(&services::AnswerReceipt::via, "via"), field(&services::AnswerReceipt::at, "at"),
    field(&services::AnswerReceipt::kind, "kind").defaulted(),
    field(&services::AnswerReceipt::shown_sha256, "shown_sha256").defaulted(),
    field(&services::AnswerReceipt::mac, "mac"),
    field(&services::AnswerReceipt::question_sha256, "question_sha256").defaulted(),
    field(&services::AnswerReceipt::vault_id, "vault_id").defaulted());

}  // namespace qm::codec

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kReceiptLimitBytes = 64 * 1024;
// Bound into every signature, so no other signed text of this key passes.
// v2 binds what the person was shown: a v1 receipt no longer holds.
constexpr std::string_view kReceiptPurpose = "quillmoor answer receipt v2";

std::optional<fs::path> receipts_root() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "receipts";
}

// The signed text: every field in a JSON list, so no two receipts share it.
std::string signed_text(const AnswerReceipt& r) {
  json::Value list = json::Value::array();
  for (const std::string* field :
       {&r.id, &r.vault, &r.slug, &r.created, &r.answer, &r.by, &r.via, &r.at, &r.kind, &r.shown_sha256})
    list.push_back(*field);
  if (!r.question_sha256.empty()) list.push_back(r.question_sha256);
  if (!r.vault_id.empty()) {
    // Kept apart from a question's hash that a receipt lacks.
    if (r.question_sha256.empty()) list.push_back(std::string());
    list.push_back(r.vault_id);
  }
  // Appended in steps: GCC 12 reads the concatenated temporaries as
  // writing past a string and refuses the file when compiled alone.
  std::string text(kReceiptPurpose);
  text += '\n';
  text += json::to_text(list);
  return text;
}

// Moves what stands under `from` into `to`: the whole folder when `to` is
// not there, else each entry `to` lacks. What stands at both stays.
void merge_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(from, ec))) return;
  if (!fs::exists(fs::symlink_status(to, ec))) {
    (void)platform::make_private_folders(to.parent_path());
    fs::rename(from, to, ec);
    return;
  }
  if (!fs::is_directory(fs::symlink_status(from, ec)) || !fs::is_directory(fs::symlink_status(to, ec))) return;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code inner;
    const fs::path target = to / it->path().filename();
    if (!fs::exists(fs::symlink_status(target, inner))) fs::rename(it->path(), target, inner);
  }
  fs::remove(from, ec);  // only when emptied
}

std::optional<fs::path> receipts_key_path() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "receipts.key";
}

// Whether a vault's folder under `root` keeps a receipt or a seal, each
// signed with the receipts key; the used ids need no key.
bool signed_files_kept(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator vaults(root, ec), end; !ec && vaults != end; vaults.increment(ec)) {
    if (vaults->path().filename() == "used" || !vaults->is_directory(ec)) continue;
    std::error_code inner;
    for (fs::directory_iterator files(vaults->path(), inner); !inner && files != end; files.increment(inner)) {
      if (files->is_regular_file(inner)) return true;
    }
  }
  return false;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<fs::path> used_mark(const AnswerReceipt& receipt) {
  auto root = receipts_root();
  if (!root || receipt.id.size() != 32 || !decisions::is_safe_file_name(receipt.id)) return std::nullopt;
  return *root / "used" / receipt.id;
}

std::optional<fs::path> receipt_path(const fs::path& vault, std::string_view slug) {
  auto dir = answer_receipts_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / (std::string(slug) + ".json");
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

std::string card_created(std::string_view card_text) { return decisions::read_card_fields(card_text).created; }

std::string answers_vault_id(const fs::path& vault) {
  auto binding = vault_binding_of(vault);
  return binding ? std::move(binding->id) : std::string();
}

std::vector<std::string> receipts_vault_places(const fs::path& vault) {
  std::vector<std::string> places{vault_place_text(vault)};
  if (auto binding = vault_binding_of(vault)) {
    for (std::string& place : binding->former)
      if (place != places.front()) places.push_back(std::move(place));
  }
  return places;
}

bool signed_for_vault(const fs::path& vault, std::string_view signed_place, std::string_view signed_id) {
  if (!signed_id.empty()) return answers_vault_id(vault) == signed_id;
  const std::vector<std::string> places = receipts_vault_places(vault);
  return std::ranges::find(places, signed_place) != places.end();
}

Result<void> bind_vault_answers(const fs::path& vault, const std::optional<fs::path>& was_at) {
  const auto id = read_vault_id(vault);
  const auto now = vault_root_identity(vault);
  auto private_folder = platform::daemon_private_folder();
  if (!id || !now || !private_folder) return {};
  const auto path = vault_binding_path(*id);
  if (!path) return {};
  VaultBinding binding = read_vault_binding(*id).value_or(VaultBinding{.id = *id});
  std::vector<std::string> places{vault_place_text(vault)};
  if (was_at) places.push_back(vault_place_text(*was_at));
  const std::string to = vault_key_of_id(*id);
  bool changed = binding.root != *now || binding.place != places.front();
  for (const std::string& place : places) {
    const std::string from = vault_key_of_text(place);
    for (std::string_view folder : kVaultPrivateFolders) {
      const fs::path top = *private_folder / std::string(folder);
      merge_entry(top / from, top / to);
      merge_entry(top / (from + ".jsonl"), top / (to + ".jsonl"));
    }
    if (std::ranges::find(binding.former, place) == binding.former.end()) {
      binding.former.push_back(place);
      changed = true;
    }
  }
  if (!changed) return {};
  binding.root = *now;
  binding.place = places.front();
  if (auto made = platform::make_private_folders(path->parent_path()); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(*path, codec::to_json_text(binding, json::Layout::pretty), options);
}

std::optional<fs::path> answer_receipts_dir(const fs::path& vault) {
  auto root = receipts_root();
  if (!root) return std::nullopt;
  return *root / vault_private_key(vault);
}

Result<AnswerReceipt> record_answer_receipt(const fs::path& vault, std::string_view slug, std::string_view created,
                                            std::string_view answer, std::string_view via, const ShownAs& shown) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return detail::record_answer_receipt_at(vault, slug, created, answer, via,
                                          base::format_rfc3339(base::UtcTime::from(now)), shown);
}

Result<AnswerReceipt> detail::record_answer_receipt_at(const fs::path& vault, std::string_view slug,
                                                       std::string_view created, std::string_view answer,
                                                       std::string_view via, std::string_view at,
                                                       const ShownAs& shown) {
  if (!decisions::is_safe_file_name(slug) || slug != base::trim(slug)) {
    return fail("not a card slug: " + std::string(slug));
  }
  auto key = receipts_signing_key();
  if (!key) return fail(key.error().context("cannot sign the answer's receipt"));
  auto id = platform::random_bytes(16);
  if (!id) return fail(id.error().context("cannot sign the answer's receipt"));
  AnswerReceipt receipt{hex(*id),
                        vault_place_text(vault),
                        std::string(slug),
                        std::string(created),
                        std::string(answer),
                        std::string(kAnsweredByPerson),
                        std::string(via),
                        std::string(at),
                        shown.kind,
                        shown.sha256,
                        {}};
  receipt.question_sha256 = shown.question_sha256;
  receipt.vault_id = answers_vault_id(vault);
  receipt.mac = platform::hmac_sha256_hex(*key, signed_text(receipt));
  auto dir = answer_receipts_dir(vault);
  if (!dir) return fail("no configuration folder for the answer's receipt");
  if (auto made = platform::make_private_folders(*dir); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  if (auto written = base::write_file_atomically(*receipt_path(vault, slug),
                                                 codec::to_json_text(receipt, json::Layout::pretty), options);
      !written) {
    return fail(written.error());
  }
  return receipt;
}

Result<SettledVaultPlace> settle_vault_place(const fs::path& vault) {
  SettledVaultPlace settled{.id = {}, .was_at = place_vault_left(vault)};
  auto id = settle_vault_id(vault);
  if (!id) return fail(id.error());
  settled.id = std::move(*id);
  // The index cache and the answers live in folders of their own: neither
  // waits on the other.
  if (settled.was_at) take_over_vault_cache(vault, *settled.was_at);
  return settled;
}

Result<std::string> open_as_the_vault(const fs::path& vault) {
  auto settled = settle_vault_place(vault);
  if (!settled) return fail(settled.error());
  (void)bind_vault_answers(vault, settled->was_at);
  return std::move(settled->id);
}

std::optional<AnswerReceipt> answer_receipt_for(const fs::path& vault, std::string_view slug) {
  if (!decisions::is_safe_file_name(slug)) return std::nullopt;
  auto path = receipt_path(vault, slug);
  if (!path) return std::nullopt;
  auto text = platform::read_regular_file(*path, kReceiptLimitBytes);
  if (!text) return std::nullopt;
  auto receipt = codec::read_from_text<AnswerReceipt>(*text);
  if (!receipt || receipt->slug != slug || !signed_for_vault(vault, receipt->vault, receipt->vault_id))
    return std::nullopt;
  // Only a signature the daemon made holds.
  auto key = receipts_checking_key();
  if (!key || !same_text(platform::hmac_sha256_hex(*key, signed_text(*receipt)), receipt->mac)) return std::nullopt;
  return std::move(*receipt);
}

bool answer_receipt_used(const AnswerReceipt& receipt) {
  auto mark = used_mark(receipt);
  std::error_code ec;
  return !mark || fs::exists(*mark, ec) || ec;
}

bool use_answer_receipt(const AnswerReceipt& receipt) {
  auto mark = used_mark(receipt);
  if (!mark) return false;
  if (!platform::make_private_folders(mark->parent_path())) return false;
  auto created = base::create_file_atomically(*mark, receipt.slug + "\n");
  return created && *created;
}

void forget_answer_receipt(const fs::path& vault, std::string_view slug) {
  if (!decisions::is_safe_file_name(slug)) return;
  auto path = receipt_path(vault, slug);
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

Result<std::string> receipts_signing_key() {
  auto path = receipts_key_path();
  auto root = receipts_root();
  if (!path || !root) return fail("no configuration folder for the receipts key");
  if (!signed_files_kept(*root)) return platform::private_key_file(*path);
  return platform::private_key_file(
      *path, platform::NewKey::refused,
      "Not making a new receipts key: the answers and consent kept in " + root->string() +
          " were signed with the key " + path->string() +
          ", which is missing; restore that file, or remove that folder to start anew (the answers and consent it "
          "holds then count no more)");
}

std::optional<std::string> receipts_checking_key() {
  auto path = receipts_key_path();
  if (!path) return std::nullopt;
  auto key = platform::private_key_file(*path, platform::NewKey::refused);
  if (!key) return std::nullopt;
  return std::move(*key);
}

}  // namespace qm::services
