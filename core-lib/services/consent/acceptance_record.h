// The person's acceptance that the system's agents may sign into web portals
// as them: the record "browser-handover.json" in the vault's settings
// folder, as the daemon and the desktop application read and change it.
//
// The record lies in the vault, which other writers reach (a synced copy, a
// round whose fence failed, any program of the vault's folder), so the
// acceptance in it counts only with its seal: an HMAC over the vault and the
// acceptance's stamp, made with the receipts key of the daemon's private
// folder, which agents never see, when one of the person's own programs
// records the acceptance. A record whose acceptance carries no valid seal
// reads as one without an acceptance (its declined questions stay).
//
//   auto record = read_persons_acceptance_record(vault);        // none: never asked
//   auto after = change_acceptance_record(vault, [](auto now) { return decisions::decline_acceptance(now, "x"); });
//   if (!after) return after.error().text;                      // "could not make …" / "could not record it in …"
//
// Changes take the settings folder's turn (config_update.h) and re-read the
// file inside it, so two writers (the desktop and the daemon's consent card)
// never lose each other's change. Blocking.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/agent_acceptance.h"

namespace qm::services {

inline constexpr std::string_view kAcceptanceRecordFile = "browser-handover.json";

// <the vault's settings folder>/browser-handover.json.
std::filesystem::path acceptance_record_path(const std::filesystem::path& vault);

// The record as the file holds it; none when it is missing or unreadable.
std::optional<decisions::AcceptanceRecord> read_acceptance_record_file(const std::filesystem::path& vault);

// True when the record holds an acceptance sealed by the person's programs.
bool acceptance_is_sealed(const std::filesystem::path& vault, const decisions::AcceptanceRecord& record);

// The record with its acceptance only when the seal holds for it; none when
// the file is missing or unreadable.
std::optional<decisions::AcceptanceRecord> read_persons_acceptance_record(const std::filesystem::path& vault);

struct AcceptanceChangeFailure {
  enum class Step { folder, write } step;
  std::string text;  // "could not make <folder>: <error>" or "could not record it in <file>: <error>"
};

using AcceptanceChange =
    std::function<decisions::AcceptanceRecord(const std::optional<decisions::AcceptanceRecord>& now)>;

// One change of the record: the settings folder is made with its parents,
// the folder's turn taken, the person's record read (`change` gets none when
// there is none), the changed record sealed when it holds an acceptance and
// written atomically in place of the file (a link at its place is refused),
// then read back. Gives the re-read record (none when it does not read
// back), or why the folder could not be made or the record not written.
std::expected<std::optional<decisions::AcceptanceRecord>, AcceptanceChangeFailure> change_acceptance_record(
    const std::filesystem::path& vault, const AcceptanceChange& change);

}  // namespace qm::services
