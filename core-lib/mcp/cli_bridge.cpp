#include "core-lib/mcp/cli_bridge.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::mcp {
namespace fs = std::filesystem;

namespace {

// An arguments file is read whole; a larger one could not travel in one
// protocol line anyway.
constexpr std::uint64_t kMaxArgumentsFile = std::uint64_t{16} << 20;

std::string not_key_value(std::string_view word) {
  return fmt::format(
      "`{}` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON object to a file and "
      "pass `@<file>`.",
      word);
}

Result<json::Value> arguments_from_file(const std::string& path) {
  auto text = platform::read_regular_file(path, kMaxArgumentsFile);
  if (!text) return fail(fmt::format("cannot read {}: {}", path, text.error().display()));
  return parse_arguments_object(base::trim(*text), path);
}

json::Value value_of_word(std::string_view value, const json::Value* property) {
  if (property != nullptr && is_text_property(*property)) return json::Value(value);
  auto parsed = json::parse(value);
  return parsed ? std::move(*parsed) : json::Value(value);
}

Result<json::Value> arguments_from_words(const std::vector<std::string>& words, const json::Value& schema) {
  const json::Value* properties = schema.is_object() ? schema.find("properties") : nullptr;
  if (properties != nullptr && !properties->is_object()) properties = nullptr;
  json::Value out = json::Value::object();
  for (const std::string& word : words) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) return fail(not_key_value(word));
    const std::string_view key = std::string_view(word).substr(0, eq);
    const std::string_view value = std::string_view(word).substr(eq + 1);
    out[key] = value_of_word(value, properties != nullptr ? properties->find(key) : nullptr);
  }
  return out;
}

const json::Str* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_string() ? &m->as_string() : nullptr;
}

std::string image_line(const json::Value& part, RenderContext& context) {
  const json::Str* media = text_member(part, "mimeType");
  const json::Str* data = text_member(part, "data");
  const unsigned number = ++context.images;
  auto saved =
      save_tool_image(context.tool_name, number, media != nullptr ? *media : "image/png", data != nullptr ? *data : "");
  if (!saved) return "An image came back and could not be saved: " + saved.error().display();
  return fmt::format("Image saved to {} (open it with the Read tool to see it)", *saved);
}

}  // namespace

std::optional<fs::path> find_config_dir_upward(const fs::path& start, std::span<const std::string_view> names) {
  fs::path level = start;
  for (;;) {
    std::vector<fs::path> present;
    for (std::string_view name : names) {
      std::error_code ec;
      fs::path candidate = level / name;
      if (fs::is_directory(candidate, ec)) present.push_back(std::move(candidate));
    }
    if (!present.empty()) {
      for (const fs::path& folder : present) {
        std::error_code ec;
        if (fs::is_regular_file(folder / "config.json", ec)) return folder;
      }
      return std::nullopt;
    }
    if (!level.has_parent_path() || level.parent_path() == level) return std::nullopt;
    level = level.parent_path();
  }
}

Result<json::Value> parse_arguments_object(std::string_view text, std::string_view label) {
  auto value = json::parse(text);
  if (!value) return fail(fmt::format("{} is not valid JSON: {}", label, value.error().display()));
  if (!value->is_object())
    return fail(fmt::format("{} must be a JSON object of arguments, e.g. {{\"period\": \"2026-09\"}}", label));
  return std::move(*value);
}

bool is_text_property(const json::Value& property) {
  const json::Value* type = property.is_object() ? property.find("type") : nullptr;
  if (type == nullptr) return false;
  if (type->is_string()) return type->as_string() == "string";
  if (!type->is_array()) return false;
  bool has_string = false;
  for (const json::Value& t : type->as_array()) {
    if (!t.is_string()) return false;
    if (t.as_string() == "string") {
      has_string = true;
    } else if (t.as_string() != "null") {
      return false;
    }
  }
  return has_string;
}

Result<json::Value> build_tool_arguments(const std::vector<std::string>& words,
                                         const std::optional<std::string>& stdin_text,
                                         const json::Value& input_schema) {
  const std::size_t n = words.size();
  if (n == 0) {
    if (stdin_text && !base::trim(*stdin_text).empty()) return parse_arguments_object(base::trim(*stdin_text), "stdin");
    return json::Value::object();
  }
  if (n == 2 && (words[0] == "-f" || words[0] == "--file")) return arguments_from_file(words[1]);
  if (n == 1 && words[0].size() > 1 && words[0][0] == '@') return arguments_from_file(words[0].substr(1));
  if (n == 1 && base::trim_start(words[0]).starts_with('{')) return parse_arguments_object(words[0], "the argument");
  if (n == 1 && words[0] == "-") return parse_arguments_object(base::trim(stdin_text.value_or("")), "stdin");
  return arguments_from_words(words, input_schema);
}

std::string image_extension(std::string_view media_type) {
  if (media_type == "image/png") return "png";
  if (media_type == "image/jpg" || media_type == "image/jpeg") return "jpg";
  if (media_type.starts_with("image/")) return std::string(media_type.substr(6));
  return "bin";
}

Result<std::string> save_tool_image(std::string_view tool_name, unsigned number, std::string_view media_type,
                                    std::string_view base64_data) {
  auto bytes = platform::base64_decode(base64_data);
  if (!bytes) return fail("the image is not valid base64");
  std::string extension = image_extension(media_type);
  // The extension comes from the tool's answer: it must not lead elsewhere.
  if (extension.empty() || extension.find_first_of("/\\") != std::string::npos || extension == "." || extension == "..")
    extension = "bin";
  const std::string stamp = base::local_file_stamp(base::unix_now());
  const std::string name = fmt::format("{}-{}-{}.{}", tool_name, stamp, number, extension);

  std::vector<fs::path> candidates;
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / ".tmp" / "tool-images");
  candidates.push_back(platform::user_temp_folder_path() / "tool-images");
  std::string last_failure = "no candidate folder";
  for (const fs::path& folder : candidates) {
    if (folder.parent_path() == platform::user_temp_folder_path()) {
      if (auto made = platform::user_temp_folder(); !made) {
        last_failure = made.error().display();
        continue;
      }
    }
    fs::create_directories(folder, ec);
    if (ec) {
      last_failure = fmt::format("{}: {}", folder.string(), ec.message());
      continue;
    }
    // Always a new file: a link or an older file at the name (planted, or a
    // second image of this second) is passed over, never written through.
    constexpr int kNameAttempts = 100;
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
      const fs::path file = folder / (attempt == 1 ? name : fmt::format("{}-{}", attempt, name));
      auto written = platform::write_new_file_synced(file, *bytes, 0600);
      if (written) return file.string();
      last_failure = fmt::format("{}: {}", file.string(), written.error().display());
      if (written.error().os_error() != EEXIST) break;
    }
  }
  return fail("no folder to write it to: " + last_failure);
}

Result<std::string> render_tool_result(const json::Value& result, RenderContext& context) {
  std::string out;
  bool first = true;
  auto add = [&](std::string_view piece) {
    if (!first) out += '\n';
    out += piece;
    first = false;
  };
  if (const json::Value* content = result.find("content"); content != nullptr && content->is_array()) {
    for (const json::Value& part : content->as_array()) {
      if (const json::Str* text = text_member(part, "text")) {
        add(*text);
      } else if (const json::Str* type = text_member(part, "type"); type != nullptr && *type == "image") {
        add(image_line(part, context));
      }
    }
  }
  if (out.empty()) {
    if (const json::Value* structured = result.find("structuredContent"))
      out = json::to_text(*structured, json::Layout::pretty);
  }
  if (const json::Value* is_error = result.find("isError");
      is_error != nullptr && is_error->is_bool() && is_error->as_bool())
    return fail(out.empty() ? std::string("the tool reported an error") : out);
  return out;
}

}  // namespace qm::mcp
