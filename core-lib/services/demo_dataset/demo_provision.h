// The job behind POST /demo/provision: a made-up demo vault in the person's
// home folder ("Tallyfern Demo") from the public demo dataset, mirrored in
// the application's cache folder (DemoCache/<demo person>) so that a later
// run fetches only what changed or is missing.
//
//   auto [status, answer] = provision_demo_vault({.photos = true});
//   // 200 {"ok": true, "vault": ..., "periods": 3, "fetched": 12, ...}
//   // 409, 500 or 502 {"ok": false, "why": ...}
//
// It never fails as a whole: every failure is a reply. Blocking: it waits
// for every download, and the request stays open that long. One run at a
// time in this process: a second request waits for the first to end.
#pragma once

#include <filesystem>
#include <optional>

#include "codec/json_value.h"
#include "core/models/settings_bodies.h"

namespace qm::services::demo {

inline constexpr std::string_view kNoHomeText =
    "no home directory could be resolved, so there is nowhere to put a demo vault";

struct DemoProvisionReply {
  unsigned status = 200;
  json::Value answer;
};

// Where a run puts things: the home folder (none: the system's) and the
// application's cache folder (none: the one in force).
struct DemoPlaces {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> app_cache;
};

DemoProvisionReply provision_demo_vault(const models::DemoProvisionRequest& request, const DemoPlaces& places = {});

}  // namespace qm::services::demo
