// The routes that bring audio into the library and put failed assets back in
// line: POST /transcriptions/import-file copies a file from anywhere on the
// computer into the vault and queues its transcription at once; POST /retry
// resets one failed asset (and queues it) or starts a background pass over
// every failed asset of a kind.
//
//   RouteReply r = import_file_into_library(*state, "/home/ada/memo.m4a", std::nullopt);
//   // 200 {"file_path":".../import-20250307-101500-9f86d081.md","ok":true,"status":"pending"}
//   RouteReply v = retry_failed_assets(state, {.file_path = note, .kind = {}});
//
// Rules: both run inside the request on a blocking thread (files and the
// index); the bulk retry runs on the blocking pool after the reply. They
// take read locks on the index and scheduler slots only, never both at once,
// and publish their events after releasing them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/services/retry.h"
#include "core/models/asset_bodies.h"

namespace qm::daemon {

inline constexpr std::string_view kRetryKindRefused = "kind must be one of: audio, visual, all";
inline constexpr std::string_view kIndexUnavailable = "Registry index unavailable";

// A reply object with its status.
struct RouteReply {
  unsigned status = 200;
  json::Value body;
};

// The import of one file: 200 with `status` "pending" (new) or
// "already_exists", 400 with the failure's outer text.
RouteReply import_file_into_library(DaemonState& state, std::string_view path,
                                    const std::optional<std::string>& language);

// The reply of POST /retry: 200 with its object, or 403 with `error` when the
// note named lies outside the vault.
RouteReply retry_failed_assets(const std::shared_ptr<DaemonState>& state, const models::RetryBody& body);

// Resets every failed asset of `kind` listed by the index, reporting through
// "retry-all-started", "retry-all-error" or "retry-all-complete" and
// "registry-updated". Queues nothing: the scanners find the pending notes.
void retry_all_job(const std::shared_ptr<runtime::EventEmitter>& events,
                   const std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>>& index_slot,
                   services::RetryKind kind);

// The rows of this family of routes.
std::span<const RouteRow> import_routes();

}  // namespace qm::daemon
