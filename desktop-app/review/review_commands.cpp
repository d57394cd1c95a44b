// The review's commands: a document rendered for review, its images, links
// and media, a web link opened, and the person's words about it.
#include <filesystem>
#include <string>

#include "base/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/review/review_files.h"
#include "desktop-app/screen_kit/desktop_open.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct ReviewImagesArgs {
  std::string path;
  std::vector<std::string> srcs;
};
struct ReviewLinkArgs {
  std::string current;
  std::string href;
};
struct ReviewMediaArgs {
  std::string path;
  std::string text;
};
struct ReviewOpenWebArgs {
  std::string url;
};
struct ReviewSteerArgs {
  std::string path;
  std::string words;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ReviewImagesArgs> =
    record<desktop::ReviewImagesArgs>("ReviewImagesArgs", field(&desktop::ReviewImagesArgs::path, "path"),
                                      field(&desktop::ReviewImagesArgs::srcs, "srcs"));
template <>
inline constexpr auto describe<desktop::ReviewLinkArgs> =
    record<desktop::ReviewLinkArgs>("ReviewLinkArgs", field(&desktop::ReviewLinkArgs::current, "current"),
                                    field(&desktop::ReviewLinkArgs::href, "href"));
template <>
inline constexpr auto describe<desktop::ReviewMediaArgs> = record<desktop::ReviewMediaArgs>(
    "ReviewMediaArgs", field(&desktop::ReviewMediaArgs::path, "path"), field(&desktop::ReviewMediaArgs::text, "text"));
template <>
inline constexpr auto describe<desktop::ReviewOpenWebArgs> =
    record<desktop::ReviewOpenWebArgs>("ReviewOpenWebArgs", field(&desktop::ReviewOpenWebArgs::url, "url"));
template <>
inline constexpr auto describe<desktop::ReviewSteerArgs> =
    record<desktop::ReviewSteerArgs>("ReviewSteerArgs", field(&desktop::ReviewSteerArgs::path, "path"),
                                     field(&desktop::ReviewSteerArgs::words, "words"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

// {src: data URL}, in the order the page asked for them.
qm::Result<JsonReply<std::map<std::string, std::string>>> review_images(CommandInput&, const ReviewImagesArgs& a) {
  const fs::path folder = review_folder_of(a.path);
  json::Value out = json::Value::object();
  for (const std::string& src : a.srcs) {
    if (out.find(src)) continue;
    if (auto url = image_data_url(folder, src)) out[src] = json::Value(std::move(*url));
  }
  return JsonReply<std::map<std::string, std::string>>{std::move(out)};
}

qm::Result<std::string> review_link_body(CommandInput&, const ReviewLinkArgs& a) {
  return review_link(a.current, a.href);
}

qm::Result<std::vector<ReviewMediaItem>> review_media(CommandInput&, const ReviewMediaArgs& a) {
  return review_media_items(a.path, a.text);
}

qm::Result<void> review_open_web(CommandInput&, const ReviewOpenWebArgs& a) {
  const std::string url = a.url;
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return qm::fail(std::string("only a web link opens from here"));
  }
  if (auto opened = open_url(url); !opened) return qm::fail(opened.error());
  return {};
}

qm::Result<ReviewPage> review_render_body(CommandInput&, const PathArgs& a) { return review_render(a.path); }

qm::Result<void> review_steer(CommandInput&, const ReviewSteerArgs& a) {
  // A draft opened by its path in the vault is named to the daemon by its
  // file, as a draft an agent showed is.
  const std::string path = review_draft_file(a.path).string();
  const std::string words(base::trim(a.words));
  if (words.empty()) return qm::fail(std::string("nothing to send"));
  auto passed = daemon_step(
      models::routes::kDreamerTrigger,
      models::DreamerTriggerBody{.cadence = "growth-round", .note = "About " + path + ": " + words, .about = path},
      "your words could not be passed on");
  if (!passed) return qm::fail(std::move(passed.error()));
  return {};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/review/review_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList review_bodies() { return kBodies; }

}  // namespace qm::desktop
