#include "core-lib/daemon/routes/import_routes.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/bounded_read.h"
#include "base/content_hash.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/config_record.h"
#include "core/models/timeline_records.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) { return *base::read_bounded(p, base::FileKind::data); }
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// One vault (its configuration naming the speech model), the daemon's state
// with an open index and a running GPU queue, and the real server on a
// loopback port.
class ImportRoutes : public testing::ServedDaemon {
 protected:
  ImportRoutes() {
    models::AppConfig config;
    config.quillmoor_path = vault_.string();
    config.whisper_model = "pocketsphinx-en-us";
    put(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
    config::invalidate_config_cache();
    open_index();
    *state_->gpu_scheduler.blocking_write() = gpu_;
  }

  http::ClientReply import(const fs::path& file) {
    return post("/transcriptions/import-file", codec::to_json_text(models::ImportFileBody{file.string(), {}}));
  }
  std::vector<fs::path> media_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vault_ / "Media", ec)) out.push_back(e.path());
    return out;
  }

  std::shared_ptr<workers::GpuScheduler> gpu_ = std::make_shared<workers::GpuScheduler>();
};

TEST_F(ImportRoutes, ImportCopiesTheFileWritesThePendingNoteQueuesItAndAnnouncesIt) {
  const fs::path source = dir_.path() / "outside/Memo Take.WAV";
  put(source, "RIFF not really audio");
  const std::string hash = *base::file_xxhash(source);

  const auto reply = import(source);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = parsed(reply).as_object();
  const std::string note = body.at("file_path").as_string();
  EXPECT_EQ(reply.body, "{\"file_path\":" + json::to_text(json::Value(note)) + ",\"ok\":true,\"status\":\"pending\"}");

  // The copy: byte for byte, named after the local time and the hash, the
  // extension in lower case.
  const auto media = media_files();
  ASSERT_EQ(media.size(), 1u);
  const std::string name = media[0].filename().string();
  EXPECT_TRUE(name.starts_with("import-")) << name;
  EXPECT_TRUE(name.ends_with("-" + hash.substr(0, 8) + ".wav")) << name;
  EXPECT_EQ(name.size(), std::string("import-20250307-101500-12345678.wav").size()) << name;
  EXPECT_EQ(slurp(media[0]), "RIFF not really audio");

  // The note, named as the copy, points at it and remembers where it came from.
  EXPECT_EQ(fs::path(note).stem().string() + ".wav", name);
  EXPECT_TRUE(fs::path(note).string().starts_with((vault_ / "Registry").string())) << note;
  auto fm = models::parse_asset_frontmatter(slurp(note));
  ASSERT_TRUE(fm) << fm.error().display();
  EXPECT_EQ(fm->audio_status, models::AudioStatus::pending);
  EXPECT_EQ(fm->source_file, media[0].string());
  EXPECT_EQ(fm->source_file_xxhash, hash);
  EXPECT_EQ(fm->voice_source, models::VoiceSource::cli_imported);
  EXPECT_EQ(fm->original_filename, "Memo Take.WAV");
  auto rows = index::find_by_hash(*index_, hash);
  ASSERT_TRUE(rows && rows->size() == 1u);
  EXPECT_EQ(rows->front().file_path, note);

  // Queued at once, with the configured model, ahead of everything.
  const auto queued = gpu_->snapshot();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].asset_path, note);
  EXPECT_EQ(queued[0].priority, "Immediate");
  EXPECT_EQ(queued[0].model_name, "pocketsphinx-en-us");

  EXPECT_EQ(events(),
            (std::vector<std::string>{"voice-memo-recorded {\"file_path\":" + json::to_text(json::Value(note)) + "}",
                                      "registry-updated {}", "timeline-updated {}"}));

  // The same audio again, under any name: what is there, nothing new.
  const fs::path copy = dir_.path() / "elsewhere/renamed.m4a";
  put(copy, "RIFF not really audio");
  for (const fs::path& again : {source, copy}) {
    const auto second = import(again);
    EXPECT_EQ(second.status, 200u);
    EXPECT_EQ(second.body,
              "{\"file_path\":" + json::to_text(json::Value(note)) + ",\"ok\":true,\"status\":\"already_exists\"}");
  }
  EXPECT_EQ(media_files().size(), 1u);
  EXPECT_EQ(gpu_->snapshot().size(), 1u);
  EXPECT_TRUE(events().empty());
}

TEST_F(ImportRoutes, ImportsOfOneRecordingAtOnceFileOneNote) {
  // Big enough that the copy keeps each import busy between its look-up
  // and its note; two names for the same bytes, and one other recording.
  const std::string bytes(std::size_t{2} << 20, 'r');
  const fs::path twin = dir_.path() / "a/twin.wav";
  const fs::path renamed = dir_.path() / "b/twin copy.wav";
  const fs::path other = dir_.path() / "c/other.wav";
  put(twin, bytes);
  put(renamed, bytes);
  put(other, bytes + "x");
  const std::string hash = *base::file_xxhash(twin);

  const std::vector<fs::path> sources = {twin, renamed, twin, renamed, twin, other};
  std::vector<RouteReply> replies(sources.size());
  std::latch start(static_cast<std::ptrdiff_t>(sources.size()));
  {
    std::vector<std::jthread> imports;
    for (std::size_t i = 0; i < sources.size(); ++i)
      imports.emplace_back([&, i] {
        start.arrive_and_wait();
        replies[i] = import_file_into_library(*state_, sources[i].string(), std::nullopt);
      });
  }

  std::set<std::string> notes;
  std::size_t filed = 0;
  for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
    ASSERT_EQ(replies[i].status, 200u) << json::to_text(replies[i].body);
    const auto& body = replies[i].body.as_object();
    if (body.at("status").as_string() == "pending") ++filed;
    notes.insert(std::string(body.at("file_path").as_string()));
  }
  EXPECT_EQ(filed, 1u);
  ASSERT_EQ(notes.size(), 1u) << "every import names the one note";
  const std::string note = *notes.begin();
  auto rows = index::find_by_hash(*index_, hash);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().file_path, note);
  // The other recording was not held back as the same one.
  EXPECT_EQ(replies.back().body.as_object().at("status").as_string(), "pending");
  EXPECT_NE(replies.back().body.as_object().at("file_path").as_string(), note);
  EXPECT_EQ(media_files().size(), 2u);
  EXPECT_EQ(gpu_->snapshot().size(), 2u);
}

TEST_F(ImportRoutes, AFileAlreadyInTheMediaFolderIsNeverCopiedAgain) {
  const fs::path inside = vault_ / "Media/kept.m4a";
  put(inside, "audio bytes");
  // Without a row made from it: the file itself.
  EXPECT_EQ(import(inside).body, "{\"file_path\":" + json::to_text(json::Value(inside.string())) +
                                     ",\"ok\":true,\"status\":\"already_exists\"}");
  // With one: that row's note.
  const fs::path note = vault_ / "Registry/voice/2025/03/07/kept.md";
  put(note, "---\nstatus: done\nsource_file: " + inside.string() + "\n---\n\nx\n");
  ASSERT_TRUE(index::upsert_registry_item(*index_, note));
  EXPECT_EQ(import(inside).body, "{\"file_path\":" + json::to_text(json::Value(note.string())) +
                                     ",\"ok\":true,\"status\":\"already_exists\"}");
  EXPECT_EQ(media_files().size(), 1u);
}

TEST_F(ImportRoutes, WithoutIndexOrSchedulerTheImportStillMakesThePendingNote) {
  close_index();
  *state_->gpu_scheduler.blocking_write() = nullptr;
  const fs::path source = dir_.path() / "noext";
  put(source, "bytes");
  const auto reply = import(source);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const std::string note = parsed(reply).as_object().at("file_path").as_string();
  EXPECT_TRUE(fs::exists(note));
  ASSERT_EQ(media_files().size(), 1u);
  EXPECT_EQ(media_files()[0].extension(), ".m4a");
  EXPECT_EQ(events().size(), 3u);
  // Only the Media folder case is recognised without an index: a second
  // import makes a second copy.
  EXPECT_EQ(parsed(import(source)).as_object().at("status").as_string(), "pending");
}

TEST_F(ImportRoutes, ImportFailuresAnswer400WithTheOuterTextAndChangeNothing) {
  fs::create_directories(dir_.path() / "a folder");
  const std::string folder = fs::canonical(dir_.path() / "a folder").string();
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"no/such/file.wav", "Audio file not found: no/such/file.wav"},
      {(dir_.path() / "a folder").string(), "Not a regular file: " + folder},
  };
  for (const auto& c : cases) {
    const auto reply = post("/transcriptions/import-file", codec::to_json_text(models::ImportFileBody{c.path, {}}));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, "{\"error\":" + json::to_text(json::Value(c.error)) + ",\"ok\":false}");
  }
  // A body that is not the record is refused before the handler runs.
  EXPECT_EQ(post("/transcriptions/import-file", "{\"language\":\"en\"}").status, 422u);
  EXPECT_TRUE(media_files().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(gpu_->snapshot().empty());
}

TEST_F(ImportRoutes, AVaultWithoutAFolderRefusesTheImportInsteadOfWritingElsewhere) {
  put(vault_ / ".tallyfern/config.json", "{\"quillmoor_path\":\"\"}");
  config::invalidate_config_cache();
  const fs::path source = dir_.path() / "memo.wav";
  put(source, "bytes");
  const auto reply = import(source);
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body, "{\"error\":\"Failed to load config\",\"ok\":false}");
}

// ---- POST /retry ----

class RetryRoute : public ImportRoutes {
 protected:
  fs::path note(const std::string& name, const std::string& front, const std::string& body = "\n# Voice Memo\n") {
    const fs::path p = vault_ / "Registry/voice/2025/03/07" / (name + ".md");
    put(p, "---\n" + front + "---\n" + body);
    EXPECT_TRUE(index::upsert_registry_item(*index_, p));
    return p;
  }
  http::ClientReply retry(const std::string& body) { return post("/retry", body); }
  static std::string path_body(const fs::path& p, std::string extra = "") {
    return "{\"file_path\":" + json::to_text(json::Value(p.string())) + extra + "}";
  }
};

TEST_F(RetryRoute, AFailedNoteGoesBackToPendingKeepsItsBodyAndIsQueued) {
  const fs::path p = note("both",
                          "status: failed\nvisual_status: failed\naudio_status: failed\ntranscription_error: boom\n"
                          "caption_error: bad\nerror: worse\nlock: host:1:2\ncaptured_at: 2025-03-07T10:00:00Z\n"
                          "custom_key: kept\n",
                          "\n# Voice Memo\n\n---\n\nA rule above stays.\n");
  // "kind" is ignored when a note is named.
  const auto reply = retry(path_body(p, ",\"kind\":\"photos\""));
  EXPECT_EQ(reply.body, "{\"already_pending\":0,\"ok\":true,\"reset\":1}");
  const std::string text = slurp(p);
  EXPECT_TRUE(text.ends_with("---\n\n# Voice Memo\n\n---\n\nA rule above stays.\n")) << text;
  auto fm = models::parse_asset_frontmatter(text);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->status, models::AssetStatus::pending);
  EXPECT_EQ(fm->audio_status, models::AudioStatus::pending);
  EXPECT_EQ(fm->visual_status, models::VisualStatus::pending);
  EXPECT_FALSE(fm->transcription_error || fm->caption_error || fm->error || fm->lock);
  EXPECT_NE(text.find("custom_key: kept\n"), std::string::npos) << text;
  const auto queued = gpu_->snapshot();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].asset_path, p.string());
  EXPECT_EQ(queued[0].model_name, "pocketsphinx-en-us");
  EXPECT_EQ(events(), (std::vector<std::string>{"asset-retry-reset " + path_body(p), "registry-updated {}"}));
  // The index row follows the note.
  auto failed = index::failed_audio_items(*index_);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->empty());
}

TEST_F(RetryRoute, SingleAssetRepliesForEachCase) {
  const fs::path ok = note("fine", "status: failed\naudio_status: done\nvisual_status: not_applicable\n");
  const fs::path bare = vault_ / "Registry/voice/bare.md";
  put(bare, "# no front matter\n");
  const fs::path outside = dir_.path() / "outside/failed.md";
  put(outside, "---\nstatus: failed\naudio_status: failed\n---\n");
  fs::create_directories(vault_ / "Registry/links");
  fs::create_symlink(outside, vault_ / "Registry/links/into-outside.md");
  const struct {
    fs::path path;
    unsigned status;
    std::string reply;
  } cases[] = {
      {ok, 200, "{\"already_pending\":1,\"message\":\"Asset was not in a failed state\",\"ok\":true,\"reset\":0}"},
      {bare, 200,
       "{\"error\":" + json::to_text(json::Value("Failed to parse frontmatter for " + bare.string())) +
           ",\"ok\":false}"},
      {vault_ / "Registry/voice/gone.md", 200,
       "{\"error\":" + json::to_text(json::Value("Failed to read " + (vault_ / "Registry/voice/gone.md").string())) +
           ",\"ok\":false}"},
      // Outside the vault, as the other routes that name a note refuse it.
      {outside, 403,
       "{\"error\":" +
           json::to_text(json::Value("Refusing to change " + outside.string() + ": it lies outside the vault")) +
           ",\"ok\":false}"},
      {vault_ / "Registry/links/into-outside.md", 403,
       "{\"error\":" +
           json::to_text(json::Value("Refusing to change " + (vault_ / "Registry/links/into-outside.md").string() +
                                     ": it leads to " + outside.string() + ", outside the vault")) +
           ",\"ok\":false}"},
  };
  for (const auto& c : cases) {
    const http::ClientReply reply = retry(path_body(c.path));
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.reply) << c.path;
  }
  EXPECT_EQ(slurp(outside), "---\nstatus: failed\naudio_status: failed\n---\n");
  EXPECT_EQ(slurp(bare), "# no front matter\n");
  EXPECT_TRUE(gpu_->snapshot().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(RetryRoute, BulkRetryResetsEachFailedAssetOnceAndReportsItsCounts) {
  note("a-audio", "status: failed\naudio_status: failed\ncaptured_at: 2025-03-07T10:00:00Z\n");
  note("b-both", "status: failed\naudio_status: failed\nvisual_status: failed\ncaptured_at: 2025-03-07T11:00:00Z\n");
  const fs::path gone = note("c-gone", "status: failed\naudio_status: failed\ncaptured_at: 2025-03-07T12:00:00Z\n");
  fs::remove(gone);
  note("d-done", "status: done\naudio_status: done\n");

  EXPECT_EQ(retry("{\"kind\":\"AUDIO\"}").body, "{\"message\":\"Bulk retry started\",\"ok\":true}");
  const auto got = events_until("registry-updated");
  EXPECT_EQ(got, (std::vector<std::string>{
                     "retry-all-started {\"kind\":\"Audio\"}",
                     "retry-all-complete {\"already_pending\":0,\"errors\":[],\"kind\":\"Audio\",\"reconciled\":0,"
                     "\"reset\":2,\"skipped\":1}",
                     "registry-updated {}"}));
  // The bulk pass leaves the queueing to the scanners.
  EXPECT_TRUE(gpu_->snapshot().empty());

  // Nothing failed any more: an empty pass.
  EXPECT_EQ(retry("{}").body, "{\"message\":\"Bulk retry started\",\"ok\":true}");
  EXPECT_EQ(events_until("registry-updated"),
            (std::vector<std::string>{"retry-all-started {\"kind\":\"All\"}",
                                      "retry-all-complete {\"already_pending\":0,\"errors\":[],\"kind\":\"All\","
                                      "\"reconciled\":0,\"reset\":0,\"skipped\":1}",
                                      "registry-updated {}"}));
}

TEST_F(RetryRoute, BulkRetryKindWordsAndAMissingIndex) {
  EXPECT_EQ(retry("{\"kind\":\"photos\"}").body,
            "{\"error\":\"kind must be one of: audio, visual, all\",\"ok\":false}");
  EXPECT_TRUE(events().empty());
  close_index();
  EXPECT_EQ(retry("{\"kind\":\"\"}").body, "{\"message\":\"Bulk retry started\",\"ok\":true}");
  EXPECT_EQ(events_until("retry-all-error"),
            (std::vector<std::string>{"retry-all-started {\"kind\":\"All\"}",
                                      "retry-all-error {\"error\":\"Registry index unavailable\"}"}));
}

}  // namespace
}  // namespace qm::daemon
