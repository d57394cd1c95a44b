// The areas' commands: the areas screen and its sets, a new workspace, an
// area's run, another app of the family, a help list's lines and the week.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/edition.h"
#include "base/text.h"
#include "desktop-app/areas/areas_replies.h"
#include "desktop-app/areas/areas_screen.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

constexpr std::string_view kWorkspaceFolderPickerTitle = "The project's own folder";

struct AreasListArgs {
  std::string list;
};
struct AreasNewWorkspaceArgs {
  std::string name;
  bool own_claude;
  std::optional<std::string> project;
};
struct AreasOpenAppArgs {
  std::string app;
};
struct AreasRunArgs {
  std::string area;
};
struct AreasScreenArgs {
  std::optional<std::string> set;
};
struct HelpListSaveArgs {
  json::Value lines;
  std::optional<std::string> words;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::AreasListArgs> =
    record<desktop::AreasListArgs>("AreasListArgs", field(&desktop::AreasListArgs::list, "list"));
template <>
inline constexpr auto describe<desktop::AreasNewWorkspaceArgs> = record<desktop::AreasNewWorkspaceArgs>(
    "AreasNewWorkspaceArgs", field(&desktop::AreasNewWorkspaceArgs::name, "name"),
    field(&desktop::AreasNewWorkspaceArgs::own_claude, "ownClaude"),
    field(&desktop::AreasNewWorkspaceArgs::project, "project"));
template <>
inline constexpr auto describe<desktop::AreasOpenAppArgs> =
    record<desktop::AreasOpenAppArgs>("AreasOpenAppArgs", field(&desktop::AreasOpenAppArgs::app, "app"));
template <>
inline constexpr auto describe<desktop::AreasRunArgs> =
    record<desktop::AreasRunArgs>("AreasRunArgs", field(&desktop::AreasRunArgs::area, "area"));
template <>
inline constexpr auto describe<desktop::AreasScreenArgs> =
    record<desktop::AreasScreenArgs>("AreasScreenArgs", field(&desktop::AreasScreenArgs::set, "set"));
template <>
inline constexpr auto describe<desktop::HelpListSaveArgs> =
    record<desktop::HelpListSaveArgs>("HelpListSaveArgs", field(&desktop::HelpListSaveArgs::lines, "lines"),
                                      field(&desktop::HelpListSaveArgs::words, "words"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

std::string error_text_of(const json::Value& reply, std::string_view otherwise) {
  if (const json::Value* error = reply.find("error"); error && error->is_string()) {
    return std::string(error->as_string().view());
  }
  return std::string(otherwise);
}

// A reply whose `ok` is true, else the refusal: its `error` text or `refused`.
CommandResult checked_reply(JsonResult reply, std::string_view refused) {
  if (!reply) return qm::fail(reply.error());
  const json::Value* ok = reply->is_object() ? reply->find("ok") : nullptr;
  if (ok && ok->is_bool() && ok->as_bool()) return std::move(*reply);
  return qm::fail(reply->is_object() ? error_text_of(*reply, refused) : std::string(refused));
}

qm::Result<Checklist> areas_list(CommandInput&, const AreasListArgs& a) { return areas_list_record(a.list); }

qm::Result<void> areas_open_app(CommandInput& in, const AreasOpenAppArgs& a) {
  const std::string app = a.app;
  const auto edition = edition_from_slug(app);
  if (!edition) return qm::fail("no app is called " + app);
  const std::string name(base::edition_display_name(*edition));
  if (name == in.app.product) return qm::fail("this is that app");
  const auto program = find_edition_app(*edition, app_install_roots());
  if (!program) return qm::fail(name + " is not installed on this PC");
  platform::SpawnOptions options;
  options.program = *program;
  auto child = platform::Child::spawn(options);
  if (!child) return qm::fail(program->string() + ": " + child.error().display());
  child->detach();
  return {};
}

base::Edition own_edition(std::string_view product) {
  for (std::size_t i = 0; i < base::kEditionDisplayNames.size(); ++i) {
    if (base::kEditionDisplayNames[i] == product) return static_cast<base::Edition>(i);
  }
  return base::Edition::Tallyfern;
}

CommandResult checked_reply(const TextResult& text, std::string_view route, std::string_view refused) {
  if (!text) return qm::fail(text.error());
  auto reply = json::parse(*text);
  if (!reply)
    return qm::fail("the daemon's " + std::string(route) + " reply did not parse: " + reply.error().display());
  return checked_reply(std::move(*reply), refused);
}

qm::Result<AreasScreenAnswer> areas_screen(CommandInput& in, const AreasScreenArgs& a) {
  const auto& route = models::routes::kAreasView;
  auto reply = checked_reply(get_from_daemon(route, areas_query(a.set)), route.path,
                             fmt::format("the daemon refused {}", route.path));
  if (!reply) return qm::fail(reply.error());
  json::Value* screen = reply->find("screen");
  if (!screen) return qm::fail("the daemon's /areas reply has no screen");
  return complete_areas_screen(std::move(*screen), own_edition(in.app.product), load_ui_words(std::nullopt));
}

qm::Result<std::string> areas_add_set(CommandInput&, const NameArgs& a) {
  auto reply =
      accepted(daemon_post_read(models::routes::kAddSet, models::AddSetBody{.name = a.name, .list = "business"}),
               "the set was not added");
  if (!reply) return qm::fail(reply.error());
  return std::move(reply->set.slug);
}

qm::Result<JsonReply<std::optional<MadeWorkspace>>> areas_new_workspace(CommandInput& in,
                                                                        const AreasNewWorkspaceArgs& a) {
  // Fixed words, kept as they are in the reply: the page tells them in the
  // person's language by knowing them.
  if (chosen_vault()) return qm::fail(std::string(kWorkspaceOwnWindowText));
  std::string project;
  if (a.project && !base::trim(*a.project).empty()) {
    project = *a.project;
  } else if (in.app.shell.shows_pickers()) {
    const auto picked = in.app.shell.pick_titled_folder(in.window, kWorkspaceFolderPickerTitle);
    if (!picked) return JsonReply<std::optional<MadeWorkspace>>{json::Value()};
    project = base::display_path(*picked);
  } else {
    // A page served to a browser has no picker of the program's own: the
    // page names the folder.
    return qm::fail(ui_text("shell", "areas_workspace_folder_missing", load_ui_words(std::nullopt)));
  }
  std::string name = a.name;
  if (base::trim(name).empty()) name = fs::path(project).filename().string();
  auto reply =
      accepted(daemon_post_read(models::routes::kAddWorkspace,
                                models::AddWorkspaceBody{.project = project, .name = name, .own_claude = a.own_claude}),
               "the workspace was not made");
  if (!reply) return qm::fail(reply.error());
  json::Value workspace = reply->workspace.value_or(json::Value());
  // The new workspace is a vault of its own, opened in a window of its own;
  // where that fails the workspace stays made and the failure is told.
  if (const json::Value* vault = workspace.is_object() ? workspace.find("vault") : nullptr;
      vault != nullptr && vault->is_string()) {
    if (auto opened = open_vault_window(std::string(vault->as_string().view())); !opened)
      return qm::fail(opened.error());
  }
  return JsonReply<std::optional<MadeWorkspace>>{std::move(workspace)};
}

qm::Result<void> areas_run(CommandInput&, const AreasRunArgs& a) {
  auto reply = daemon_post(models::routes::kAreaRun, models::AreaRunBody{.area = a.area});
  if (!reply) return qm::fail(reply.error());
  return {};
}

qm::Result<void> help_list_save(CommandInput&, const HelpListSaveArgs& a) {
  // The lines go to the daemon as the page gave them: what it cannot read
  // it refuses in its own words.
  auto reply = daemon_post(models::routes::kHelpListSave, models::HelpListSaveSent{.lines = a.lines, .words = a.words});
  if (!reply) return qm::fail(reply.error());
  return {};
}

qm::Result<JsonReply<std::optional<DaemonWeek>>> week_screen(CommandInput&) {
  // The daemon's refusal (its reason) is the page's text. A `week` of null is
  // an answer (no week yet); a reply without one is not.
  auto reply = strict_reply(daemon_get_parsed(models::routes::kWeekView.path, models::routes::kWeekView.limit));
  if (!reply) return qm::fail(reply.error());
  // The record's one field is the week: a reply that does not read lacks it.
  auto view = codec::read_from_value<models::WeekView>(std::move(*reply));
  if (!view) return qm::fail(std::string("the daemon's /week reply has no week"));
  return JsonReply<std::optional<DaemonWeek>>{std::move(view->week)};
}

qm::Result<void> week_set_up(CommandInput&) {
  if (auto reply = daemon_post(models::routes::kWeekSetup, models::NoBody{}); !reply) {
    return qm::fail(reply.error());
  }
  return {};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/areas/area_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList areas_bodies() { return kBodies; }

}  // namespace qm::desktop
