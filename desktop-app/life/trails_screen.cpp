#include "desktop-app/life/trails_screen.h"

#include "core-lib/daemon/persons_channel.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/life/life_reads.h"
#include "desktop-app/life/life_replies.h"
#include "desktop-app/screen_kit/screen_operations.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kTrailWordKeys[] = {
    "trails_title",
    "trails_body",
    "trail_apple_health_iphone_name",
    "trail_apple_health_iphone_tells",
    "trail_apple_health_iphone_how",
    "trail_transactions_name",
    "trail_transactions_tells",
    "trail_whatsapp_name",
    "trail_whatsapp_tells",
    "trail_imessage_name",
    "trail_imessage_tells",
    "trail_telegram_name",
    "trail_telegram_tells",
    "trail_apple_health_export_name",
    "trail_apple_health_export_tells",
    "trail_git_name",
    "trail_git_tells",
    "trail_last_read",
    "trail_not_read_yet",
    "trail_off",
    "trail_connect",
    "trail_set_up",
    "trail_turn_off",
    "trail_turn_on",
    "trail_remove",
    "trail_read_now",
    "trail_cancel",
    "trail_consent",
    "trail_session_started",
};

}  // namespace

ScreenWords trail_word_map(const decisions::TextLocale& locale) {
  ScreenWords words;
  for (std::string_view key : kTrailWordKeys) words.emplace(key, app_label_of(key, locale));
  return words;
}

qm::Result<TrailsScreenReply> trails_screen() {
  const auto locale = load_ui_words(std::nullopt);
  auto trails = daemon_get(models::routes::kBreadcrumbsTrailsView);
  if (!trails) return qm::fail(std::move(trails.error()));
  return TrailsScreenReply{.trails = std::move(*trails), .words = trail_word_map(locale)};
}

qm::Result<json::Value> start_trail_setup(std::string_view kind) {
  auto note = daemon_get_query(models::routes::kTrailSetupNoteView, "kind=" + percent_encode(kind));
  if (!note) return qm::fail(std::move(note.error()));
  auto started = daemon_post_for_text(models::routes::kOwnSessionStart, models::OwnSessionBody{.note = note->note});
  if (!started) return qm::fail(std::move(started.error()));
  // The page is answered with the reply as it came; only a refusal fails.
  return lenient_reply(parsed_reply(*started, models::routes::kOwnSessionStart.path));
}

qm::Result<MediaFoldersReply> media_folders_screen() {
  const auto locale = load_ui_words(std::nullopt);
  auto folders = daemon_get(models::routes::kMediaFoldersView);
  if (!folders) return qm::fail(std::move(folders.error()));
  return MediaFoldersReply{.add = app_label_of("media_folders_add", locale),
                           .body = app_label_of("media_folders_body", locale),
                           .folders = std::move(*folders),
                           .title = app_label_of("media_folders_title", locale)};
}

qm::Result<json::Value> save_media_folders(const std::vector<std::string>& folders,
                                           std::optional<std::filesystem::path> channel) {
  const json::Value request =
      codec::to_json_value(MediaFoldersRequest{.folders = folders, .request = "set_media_folders"});
  auto reply = ::qm::daemon::ask_persons_channel(request, std::move(channel));
  if (!reply) return qm::fail(reply.error().display());
  if (reply->is_object()) {
    const json::Value* ok = reply->find("ok");
    if (ok && ok->is_bool() && !ok->as_bool()) {
      const json::Value* error = reply->find("error");
      return qm::fail(error && error->is_string() ? std::string(error->as_string().view())
                                                  : std::string("the daemon refused"));
    }
  }
  return std::move(*reply);
}

}  // namespace qm::desktop
