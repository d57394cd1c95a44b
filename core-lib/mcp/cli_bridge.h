// The command line's side of the tool server: turning the words of
// `tool NAME ...` into the tool's JSON arguments (typed by its input
// schema), turning a tool result into the text the command prints (images
// saved to files), and finding the settings folder of the vault that the
// current folder belongs to.
//
//   auto args = build_tool_arguments({"topic=garden", "count=5"}, std::nullopt, schema);
//   // {"count":5,"topic":"garden"}: a `string` property keeps its text, others read JSON
//   RenderContext ctx{"attach_photo"};
//   auto text = render_tool_result(result, ctx);   // fails with the tool's text when isError
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::mcp {

// The settings folders of the editions, in the order they are looked for.
inline constexpr std::array<std::string_view, 7> kSettingsFolderNames = {
    ".quillmoor", ".tonewell", ".fennickai", ".hearthly", ".pennyrook", ".lurewell", ".tallyfern"};

// From `start` upward, the first level holding any of `names` as a folder
// decides: the first of those (in `names` order) that holds a regular file
// config.json, or none (no higher level is looked at).
std::optional<std::filesystem::path> find_config_dir_upward(const std::filesystem::path& start,
                                                            std::span<const std::string_view> names);

// `text` as a JSON object of arguments; `label` names where it came from
// ("stdin", "the argument", a file's path) in the failure.
Result<json::Value> parse_arguments_object(std::string_view text, std::string_view label);

// True when a property schema's `type` is "string", or a list holding
// "string" and otherwise only "null".
bool is_text_property(const json::Value& property);

// The arguments object of a call from the words after the tool's name.
// `stdin_text` is what the command read from standard input (only when the
// first word is "-").
Result<json::Value> build_tool_arguments(const std::vector<std::string>& words,
                                         const std::optional<std::string>& stdin_text, const json::Value& input_schema);

// The file extension of an image's media type.
std::string image_extension(std::string_view media_type);

// Saves one image of a result under .tmp/tool-images in the current folder,
// else tool-images in the user's private temporary folder; the saved path.
Result<std::string> save_tool_image(std::string_view tool_name, unsigned number, std::string_view media_type,
                                    std::string_view base64_data);

struct RenderContext {
  std::string tool_name;
  unsigned images = 0;  // saved so far in this call
};

// The text of a tool result: its text items and saved-image lines, one per
// line; else `structuredContent` pretty-printed. Fails with that text (or
// "the tool reported an error") when `isError` is true.
Result<std::string> render_tool_result(const json::Value& result, RenderContext& context);

}  // namespace qm::mcp
