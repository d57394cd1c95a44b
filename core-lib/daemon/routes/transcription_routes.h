// The routes by which the person acts on one transcription: accept it, delete
// its recording or the whole asset, cancel it, transcribe it again, or open
// it in the desktop application's viewer. Each is a plain function over the
// daemon's state and the decoded body, answering a JSON object: {"ok": true}
// (with more keys where a route has them), or {"error": text, "ok": false}
// with status 200, or with 403 when a path lies outside the vault.
//
//   http::Reply r = handle_transcription_note_request(*state, NoteRequest::abort, {"/v/Registry/…/memo.md"});
//
// Rules: blocking (notes and recordings are read, written and deleted, the
// configuration loaded); the server runs them on its blocking pool. The
// index's read lock is held across the note's change and its index row, and
// let go before the events go out and the workers are woken.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/services/transcription/transcription_note_requests.h"
#include "core/models/asset_bodies.h"
#include "platform/error.h"

namespace qm::daemon {

// Accept, delete-source-audio, delete and abort. Events on success: the
// request's own ("transcription-accepted", "transcription-source-deleted",
// "transcription-deleted", "transcription-cancelled") with {"file_path"},
// then "registry-updated". An abort also wakes the transcription scanner and,
// when the asset's transcription is the one running, stops it.
http::Reply handle_transcription_note_request(DaemonState& state, services::NoteRequest request,
                                              const models::TranscriptionPathBody& body);

// Resets the note, wakes the scanner and queues the asset for the speech
// model in force: {"ok": true, "queued": true}.
http::Reply handle_transcriptions_force_retranscribe(DaemonState& state, const models::ForceRetranscribeBody& body);

// The library note of a recording or of a note named by the client (absolute,
// or relative to the vault root; with no root, to the working folder), or the
// sentence that says what to do instead.
Result<std::string> resolve_transcription_file(std::string_view path, const std::filesystem::path& vault_root,
                                               index::RegistryIndex* index);

// Asks the desktop application to open its viewer on the note:
// {"ok": true, "request": ReviewRequest}. A round (`from_round`) may name
// only files of the folders a review may show, whatever is there.
http::Reply handle_transcriptions_open(DaemonState& state, const models::OpenTranscriptionBody& body,
                                       bool from_round = false);

// GET /transcriptions: {"entries":[TranscriptionEntry…],"ok":true}, written
// into `out` as the index's rows are read. A failed query answers
// {"error": text, "ok": false} in place of the body, or cuts the reply when
// part of it went out.
std::optional<http::Reply> write_transcriptions(DaemonState& state, http::BodyWriter& out);

// The rows of this family of routes.
std::span<const RouteRow> transcription_routes();

}  // namespace qm::daemon
