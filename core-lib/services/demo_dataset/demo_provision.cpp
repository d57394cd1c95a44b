#include "core-lib/services/demo_dataset/demo_provision.h"

#include <fmt/core.h>

#include <mutex>

#include "codec/codec.h"
#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "core-lib/services/demo_dataset/dataset_download.h"
#include "core-lib/services/demo_dataset/demo_household.h"
#include "core-lib/services/demo_dataset/demo_mirrors.h"
#include "core-lib/services/demo_dataset/demo_vault.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/books_replies.h"

namespace qm::services::demo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProvisionLog = "quillmoor::services::demo_dataset";

DemoProvisionReply refusal(unsigned status, std::string why) {
  json::Value o = json::Value::object();
  o["ok"] = false;
  o["why"] = std::move(why);
  return {status, std::move(o)};
}

// The failure's own message, without what caused it.
std::string own_text(const Error& e) { return e.message(); }

// The fixture's files as the dataset lists them now; nothing when the
// dataset is not published (the cache serves as it is).
Result<MirrorCounts> mirror_books_fixture(const base::HttpClient& client, const fs::path& cache_root) {
  auto manifest = fetch_manifest_reply(client, books_manifest_url());
  if (!manifest) return std::unexpected(manifest.error());
  if (manifest->status < 200 || manifest->status > 299) return MirrorCounts{};
  return mirror_dataset_files(client, cache_root, kBooksFixture, fixture_manifest_files(manifest->text));
}

std::optional<std::string> segment_or_null(const std::optional<std::string>& latest, bool first) {
  if (!latest) return std::nullopt;
  const std::size_t slash = first ? latest->find('/') : latest->rfind('/');
  if (slash == std::string::npos) return *latest;
  return first ? latest->substr(0, slash) : latest->substr(slash + 1);
}

}  // namespace

DemoProvisionReply provision_demo_vault(const models::DemoProvisionRequest& request, const DemoPlaces& places) {
  // Two runs at once would fetch into the same cache files and copy into the
  // same vault: the second waits for the first.
  static std::mutex one_run_at_a_time;
  std::lock_guard lock(one_run_at_a_time);
  const std::optional<fs::path> home = places.home ? places.home : base::home_dir();
  if (!home) return refusal(409, std::string(kNoHomeText));
  const fs::path vault = *home / (std::string(base::kDefaultAppDisplayName) + " Demo");
  const fs::path cache_root =
      places.app_cache.value_or(base::app_cache_dir()) / "DemoCache" / std::string(kDemoPersonId);
  base::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  const base::HttpClient client(options);

  auto books = mirror_books_fixture(client, cache_root);
  if (!books) return refusal(502, "could not fetch the demo dataset: " + own_text(books.error()));

  std::uint64_t photos = 0;
  if (request.photos) {
    if (auto got = mirror_demo_photos(client, cache_root, kDemoPersonId))
      photos = *got;
    else
      log::warn(kProvisionLog, "demo photos: {}", own_text(got.error()));
  }
  std::uint64_t audio = 0;
  if (auto got = mirror_demo_audio(client, cache_root, kDemoPersonId))
    audio = *got;
  else
    log::warn(kProvisionLog, "demo audio: {}", own_text(got.error()));

  auto seed = seed_period_close_books(cache_root, vault);
  if (!seed) return refusal(500, "fetched, but could not seed the vault: " + own_text(seed.error()));
  if (seed->periods_copied == 0) {
    DemoProvisionReply empty = refusal(502, "the dataset fetched but contained no periods to seed");
    empty.answer["fetched"] = books->fetched;
    empty.answer["skipped"] = books->skipped;
    return empty;
  }
  const std::size_t questions = copy_period_close_question_cards(cache_root, vault, kDemoPersonId, kDemoPersonId);
  if (auto written = prepare_demo_vault(vault, cache_root, base::now_utc_text()); !written)
    return refusal(500, "seeded, but could not write the demo vault's config: " + own_text(written.error()));

  const models::DemoVaultReply made{.vault = base::lossy_utf8(vault.string()),
                                    .periods = seed->periods_copied,
                                    .questions = questions,
                                    .pruned = seed->periods_removed,
                                    .latest_books = segment_or_null(seed->latest_period, true),
                                    .latest_period = segment_or_null(seed->latest_period, false),
                                    .fetched = books->fetched,
                                    .skipped = books->skipped,
                                    .photos = photos,
                                    .audio = audio};
  return {200, codec::to_json_value(made)};
}

}  // namespace qm::services::demo
