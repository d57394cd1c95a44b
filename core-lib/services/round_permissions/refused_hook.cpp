#include "core-lib/services/round_permissions/refused_hook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "base/fs_error.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "base/text.h"
#include "decisions/round_permission.h"

namespace qm::services::round_permissions {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTextLimit = 2000;
constexpr std::size_t kArrayLimit = 50;
constexpr std::size_t kStoredTextBytes = 4096;

// At most `n` bytes of `text`, never cutting a character in two.
std::string_view cut_at_bytes(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

json::Value masked(const json::Value& value) {
  if (value.is_string()) return json::Value(decisions::mask_command_secrets(value.as_string()));
  if (value.is_array()) {
    json::Value out = json::Value::array();
    for (const json::Value& v : value.as_array()) out.push_back(masked(v));
    return out;
  }
  if (value.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& [k, v] : value.as_object()) out[k] = masked(v);
    return out;
  }
  return value;
}

Result<void> append_line(const fs::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(Error::from_errno(errno).context("cannot open " + base::display_path(path)));
  const ssize_t n = ::write(fd, line.data(), line.size());
  const int err = errno;
  ::close(fd);
  if (n < 0) return fail(Error::from_errno(err).context("cannot write " + base::display_path(path)));
  if (static_cast<std::size_t>(n) != line.size()) {
    return fail("cannot write " + base::display_path(path) + ": the line was cut short");
  }
  return {};
}

}  // namespace

json::Value shorten_json_value(const json::Value& value) {
  if (value.is_string()) return json::Value(std::string(base::utf8_prefix(value.as_string(), kTextLimit)));
  if (value.is_array()) {
    json::Value out = json::Value::array();
    const auto& items = value.as_array();
    for (std::size_t i = 0; i < items.size() && i < kArrayLimit; ++i) out.push_back(shorten_json_value(items[i]));
    return out;
  }
  if (value.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& [k, v] : value.as_object()) out[k] = shorten_json_value(v);
    return out;
  }
  return value;
}

json::Value bounded_json_value(const json::Value& value) {
  if (value.is_string()) {
    const std::string_view text = value.as_string();
    if (text.size() <= kStoredTextBytes) return value;
    std::string cut(cut_at_bytes(text, kStoredTextBytes));
    return json::Value(cut + std::string(kCutMark));
  }
  if (value.is_array()) {
    json::Value out = json::Value::array();
    const auto& items = value.as_array();
    for (std::size_t i = 0; i < items.size() && i < kArrayLimit; ++i) out.push_back(bounded_json_value(items[i]));
    if (items.size() > kArrayLimit) out.push_back(json::Value(std::string(kCutMark)));
    return out;
  }
  if (value.is_object()) {
    json::Value out = json::Value::object();
    std::size_t kept = 0;
    for (const auto& [k, v] : value.as_object()) {
      if (kept++ == kArrayLimit) {
        out[std::string(kCutMark)] = true;
        break;
      }
      out[std::string(cut_at_bytes(k, kStoredTextBytes))] = bounded_json_value(v);
    }
    return out;
  }
  return value;
}

Result<void> round_refused_hook(std::string_view input, const std::optional<std::string>& project_folder) {
  auto parsed = codec::read_from_text<json::Value>(base::trim(input));
  if (!parsed) return fail(std::move(parsed).error().context("the hook's input is not JSON"));
  const json::Value* tool = parsed->is_object() ? parsed->find("tool_name") : nullptr;
  if (!tool || !tool->is_string() || tool->as_string().empty()) return fail("the hook's input names no tool");

  std::string folder;
  if (project_folder && !base::trim(*project_folder).empty()) {
    folder = std::string(base::trim(*project_folder));
  } else if (const json::Value* cwd = parsed->find("cwd"); cwd && cwd->is_string()) {
    folder = cwd->as_string();
  } else {
    return fail("no project folder to record into");
  }
  const fs::path settings = base::vault_config_dir(folder);
  std::error_code ec;
  if (!fs::is_directory(settings, ec)) {
    return fail(folder + " is not a vault (no " + base::display_path(settings) + ")");
  }

  const auto member = [&](std::string_view key) {
    const json::Value* v = parsed->find(key);
    return v ? *v : json::Value();
  };
  json::Value record = json::Value::object();
  record["at"] = utc_now_text();
  // Every field is bounded: a hostile call cannot fill the log.
  record["permission_suggestions"] = masked(bounded_json_value(member("permission_suggestions")));
  record["session_id"] = bounded_json_value(member("session_id"));
  record["tool_input"] = masked(bounded_json_value(shorten_json_value(member("tool_input"))));
  record["tool_name"] = tool->as_string();
  // Inside a round its own drop folder takes the line: no other round can
  // write what the card pass reads as this round's.
  if (const auto own = base::round_own_folder(base::kRoundHookDropVariable))
    return append_line(*own / kRefusedLogFileName, json::to_text(record) + "\n");
  fs::create_directory(settings / kHookDropFolderName, ec);
  return append_line(settings / kHookDropFolderName / kRefusedLogFileName, json::to_text(record) + "\n");
}

std::optional<std::string> run_round_refused_hook(const Result<std::string>& input,
                                                  const std::optional<std::string>& project_folder) {
  Result<void> recorded = input ? round_refused_hook(*input, project_folder) : fail(input.error());
  if (recorded) return std::nullopt;
  return "round-refused-hook: not recorded: " + recorded.error().display() + "\n";
}

}  // namespace qm::services::round_permissions
