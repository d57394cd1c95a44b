#include "core-lib/services/consent/acceptance_record.h"

#include <algorithm>
#include <system_error>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/config/config_update.h"
#include "base/atomic_write.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/kept_folders.h"
#include "platform/hmac.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kAcceptanceFileLimit = 1024 * 1024;
// Bound into every seal, so no other text signed with the receipts key (an
// answer's receipt) passes for one.
constexpr std::string_view kSealPurpose = "tallyfern acceptance seal v1";
constexpr std::string_view kSealFile = "browser-handover.seal";
constexpr std::string_view kSealIdMark = "vault-id:";

// `who` is the vault's resolved path, or for a vault whose answers are
// bound to its id "vault-id:" and the id (no path begins so), which stays
// the same wherever the vault moves.
std::string sealed_text(std::string_view who, std::string_view accepted_at) {
  json::Value list = json::Value::array();
  list.push_back(json::Value(std::string(who)));
  list.push_back(json::Value(std::string(accepted_at)));
  return std::string(kSealPurpose) + "\n" + json::to_text(list);
}

std::optional<fs::path> seal_path(const fs::path& vault) {
  auto dir = answer_receipts_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / std::string(kSealFile);
}

bool same_mac(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Result<void> seal_acceptance(const fs::path& vault, std::string_view accepted_at) {
  auto path = seal_path(vault);
  if (!path) return fail("no configuration folder for the acceptance's seal");
  auto key = receipts_signing_key();
  if (!key) return fail(key.error().context("cannot seal the acceptance"));
  json::Value seal = json::Value::object();
  seal["acceptedAt"] = json::Value(std::string(accepted_at));
  const std::string id = answers_vault_id(vault);
  const std::string who = id.empty() ? receipts_vault_places(vault).front() : std::string(kSealIdMark) + id;
  seal["mac"] = json::Value(platform::hmac_sha256_hex(*key, sealed_text(who, accepted_at)));
  if (!id.empty()) seal["vaultId"] = json::Value(id);
  if (auto made = platform::make_private_folders(path->parent_path()); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(*path, json::to_text(seal), options);
}

std::optional<decisions::AcceptanceRecord> persons_view(const fs::path& vault,
                                                        std::optional<decisions::AcceptanceRecord> record) {
  if (record && record->accepted_at && !acceptance_is_sealed(vault, *record)) {
    // Written by something other than the person's programs: the questions
    // they declined still count, the acceptance does not.
    decisions::AcceptanceRecord kept;
    kept.declined = std::move(record->declined);
    return kept;
  }
  return record;
}

}  // namespace

fs::path acceptance_record_path(const fs::path& vault) {
  return base::vault_config_dir(vault) / std::string(kAcceptanceRecordFile);
}

std::optional<decisions::AcceptanceRecord> read_acceptance_record_file(const fs::path& vault) {
  auto text = platform::read_regular_file(acceptance_record_path(vault), kAcceptanceFileLimit);
  if (!text) return std::nullopt;
  return decisions::parse_acceptance_record(*text);
}

bool acceptance_is_sealed(const fs::path& vault, const decisions::AcceptanceRecord& record) {
  if (!record.accepted_at) return false;
  auto path = seal_path(vault);
  if (!path) return false;
  auto text = platform::read_regular_file(*path, 64 * 1024);
  if (!text) return false;
  auto seal = json::parse(*text);
  if (!seal || !seal->is_object()) return false;
  const json::Value* stamp = seal->find("acceptedAt");
  const json::Value* mac = seal->find("mac");
  if (stamp == nullptr || mac == nullptr || !stamp->is_string() || !mac->is_string()) return false;
  if (stamp->as_string().view() != *record.accepted_at) return false;
  auto key = receipts_checking_key();
  if (!key) return false;
  const auto sealed_for = [&](std::string_view who) {
    return same_mac(platform::hmac_sha256_hex(*key, sealed_text(who, *record.accepted_at)), mac->as_string().view());
  };
  // Sealed with the vault's id: this vault's while that id is bound to it,
  // wherever it stands. Sealed before ids were bound: for a place the
  // vault stands at or stood at when its answers were taken over.
  if (const json::Value* id = seal->find("vaultId"); id != nullptr) {
    return id->is_string() && signed_for_vault(vault, {}, id->as_string().view()) &&
           sealed_for(std::string(kSealIdMark) + std::string(id->as_string().view()));
  }
  return std::ranges::any_of(receipts_vault_places(vault), sealed_for);
}

std::optional<decisions::AcceptanceRecord> read_persons_acceptance_record(const fs::path& vault) {
  return persons_view(vault, read_acceptance_record_file(vault));
}

std::expected<std::optional<decisions::AcceptanceRecord>, AcceptanceChangeFailure> change_acceptance_record(
    const fs::path& vault, const AcceptanceChange& change) {
  using Step = AcceptanceChangeFailure::Step;
  const fs::path file = acceptance_record_path(vault);
  const fs::path folder = file.parent_path();
  if (auto made = platform::make_folders(folder); !made)
    return std::unexpected(AcceptanceChangeFailure{
        Step::folder, "could not make " + folder.string() + ": " + platform::make_folders_failure_words(made.error())});
  auto not_recorded = [&file](std::string why) {
    return std::unexpected(
        AcceptanceChangeFailure{Step::write, "could not record it in " + file.string() + ": " + why});
  };

  auto turn = config::SettingsTurn::take(folder);
  if (!turn) return not_recorded(turn.error().display());
  const decisions::AcceptanceRecord next = change(read_persons_acceptance_record(vault));
  if (next.accepted_at && !acceptance_is_sealed(vault, next)) {
    if (auto sealed = seal_acceptance(vault, *next.accepted_at); !sealed) return not_recorded(sealed.error().display());
  }
  // A link planted at the record's place must not carry the write elsewhere.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) return not_recorded("it is a link");
  if (auto written = base::write_file_atomically(file, decisions::acceptance_record_json(next)); !written) {
    return not_recorded(written.error().display());
  }
  return read_persons_acceptance_record(vault);
}

}  // namespace qm::services
