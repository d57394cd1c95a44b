#include "core-lib/services/home_guard/installer.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/home_guard/guard_context.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "decisions/home_guard.h"
#include "platform/processes.h"

namespace qm::services::home_guard {
namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr std::string_view kInstallerLog = "quillmoor::services::home_guard";

bool text_in(const std::vector<std::string>& list, const Value& v) {
  return v.is_string() && std::find(list.begin(), list.end(), v.as_string()) != list.end();
}

bool is_guard_entry(const Value& entry) {
  const Value* hooks = entry.find("hooks");
  if (!hooks || !hooks->is_array()) return false;
  return std::any_of(hooks->as_array().begin(), hooks->as_array().end(), [](const Value& h) {
    const Value* command = h.find("command");
    return command && command->is_string() && command->as_string().ends_with(kHookSubcommand);
  });
}

}  // namespace

json::Array drop_home_guard_hook_groups(json::Array groups) {
  json::erase_if(groups, is_guard_entry);
  return groups;
}

std::optional<fs::path> hook_program() {
  auto exe = platform::current_executable();
  if (!exe) return std::nullopt;
  std::error_code ec;
  const fs::path guard = exe->parent_path() / "quillmoor_guard";
  if (fs::is_regular_file(guard, ec) &&
      (fs::status(guard, ec).permissions() & fs::perms::owner_exec) != fs::perms::none) {
    return guard;
  }
  return exe;
}

Result<std::string> home_guard_hook_command(std::string_view program) {
  if (program.find('\'') != std::string_view::npos) {
    return fail("the binary's path contains a quote; the home-guard hook cannot name it safely");
  }
  return "'" + std::string(program) + "' " + std::string(kHookSubcommand);
}

Result<void> write_json_file_atomically(const fs::path& target, std::string_view text) {
  auto written = base::write_file_atomically(target, text);
  if (!written) return std::unexpected(written.error().context("cannot replace " + target.string()));
  return {};
}

Result<std::size_t> apply_home_guard(const fs::path& vault, std::optional<fs::path> program) {
  const HomeGuardLists lists = home_guard_lists(vault.string());
  const std::vector<std::string> rules = decisions::closed_folder_deny_rules(false, lists.closed_folders);
  const fs::path folder = vault / ".claude";
  const fs::path settings_path = folder / "settings.json";
  const fs::path record_path = folder / "never-read-applied.json";

  std::vector<std::string> applied;
  if (auto text = base::read_bounded(record_path, base::FileKind::configuration)) {
    if (auto record = codec::read_from_text<Value>(*text)) {
      const Value* deny = record->find("deny");
      if (deny && deny->is_array()) {
        for (const Value& r : deny->as_array()) {
          if (r.is_string()) applied.push_back(r.as_string());
        }
      }
    }
  }

  Value settings = Value::object();
  if (auto text = base::read_bounded(settings_path, base::FileKind::configuration)) {
    auto parsed = codec::read_from_text<Value>(*text);
    if (!parsed) {
      if (!rules.empty()) {
        return fail(settings_path.string() + " is not JSON (" + parsed.error().display() +
                    "), so the home guard cannot be enforced");
      }
      log::warn(kInstallerLog, "home guard: {} is not JSON ({}); leaving it alone", settings_path.string(),
                parsed.error().display());
      return 0;
    }
    settings = std::move(*parsed);
  }
  // Another JSON value than an object is the person's mistake; it cannot hold
  // the guard, and writing over it would lose it.
  if (!settings.is_object()) {
    if (rules.empty()) {
      log::warn(kInstallerLog, "home guard: {} is not a JSON object; leaving it alone", settings_path.string());
      return 0;
    }
    return fail(settings_path.string() + " is not a JSON object, so the home guard cannot be enforced");
  }
  const Value before = settings;

  std::optional<fs::path> exe = program ? program : hook_program();
  if (!exe) return fail("cannot name this binary for the home-guard hook");
  auto command = home_guard_hook_command(base::lossy_utf8(exe->native()));
  if (!command) return std::unexpected(command.error());

  // Deny rules: the person's stay, the last run's go, the current ones join.
  json::Array deny;
  if (const Value* perms = settings.find("permissions"); perms && perms->is_object()) {
    if (const Value* d = perms->find("deny"); d && d->is_array()) deny = d->as_array();
  }
  json::erase_if(deny, [&](const Value& v) { return text_in(applied, v); });
  for (const std::string& rule : rules) {
    if (std::none_of(deny.begin(), deny.end(),
                     [&](const Value& v) { return v.is_string() && v.as_string() == rule; })) {
      deny.emplace_back(rule);
    }
  }
  if (!deny.empty()) {
    Value* perms = settings.find("permissions");
    if (!perms || !perms->is_object()) settings["permissions"] = Value::object();
    settings["permissions"]["deny"] = Value(std::move(deny));
  } else if (Value* perms = settings.find("permissions"); perms && perms->is_object()) {
    perms->as_object().erase("deny");
  }

  // The hook entry: one, naming this program.
  json::Array entries;
  if (const Value* hooks = settings.find("hooks"); hooks && hooks->is_object()) {
    if (const Value* pre = hooks->find("PreToolUse"); pre && pre->is_array()) entries = pre->as_array();
  }
  entries = drop_home_guard_hook_groups(std::move(entries));
  Value hook = Value::object();
  hook["type"] = "command";
  hook["command"] = *command;
  Value entry = Value::object();
  entry["matcher"] = kHookMatcher;
  entry["hooks"].push_back(std::move(hook));
  entries.push_back(std::move(entry));
  if (Value* hooks = settings.find("hooks"); !hooks || !hooks->is_object()) settings["hooks"] = Value::object();
  settings["hooks"]["PreToolUse"] = Value(std::move(entries));

  if (!(settings == before)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error::from_errno(ec.value()).context("cannot create .claude/"));
    if (auto w = write_json_file_atomically(settings_path, json::to_text(settings, json::Layout::pretty) + "\n"); !w) {
      return std::unexpected(w.error());
    }
    log::info(kInstallerLog, "home guard: {} folder(s) closed in {}", lists.closed_folders.size(),
              settings_path.string());
  }

  // The record is the same from one round to the next while the closed
  // folders stay: written only when it differs, so a round's start does not
  // wait on two flushes to the disk for the bytes already there.
  Value record = Value::object();
  json::Array written(rules.begin(), rules.end());
  record["deny"] = Value(std::move(written));
  if (auto w = base::write_file_atomically_if_changed(record_path, json::to_text(record, json::Layout::pretty) + "\n");
      !w) {
    return std::unexpected(w.error().context("cannot replace " + record_path.string()));
  }
  return lists.closed_folders.size();
}

}  // namespace qm::services::home_guard
