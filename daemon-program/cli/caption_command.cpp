#include "daemon-program/cli/caption_command.h"

#include <cstdio>
#include <system_error>

#include <fmt/core.h>

#include "core-lib/integrations/ollama/ollama_client.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/services/config/config_service.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "platform/base64.h"

namespace qm::cli {

namespace ollama = integrations::ollama;

namespace {

std::string without_latest(std::string text) {
  for (std::size_t at; (at = text.find(":latest")) != std::string::npos;) text.erase(at, 7);
  return text;
}

}  // namespace

Result<std::string> caption_image_file(const Caption& given, const std::string& base_url, std::string& notes) {
  Caption c = given;
  // Without a model named, the one the daemon's captions use.
  if (c.model.empty()) {
    auto config = config::load_config();
    if (!config) return fail(std::move(config.error()).context("Failed to load config"));
    c.model = config->vlm_model;
  }
  const std::string path = base::display_path(c.input);
  notes += fmt::format("Captioning: {}\nModel: {}\nPrompt: {}\n", path, c.model, c.prompt);
  std::error_code ec;
  if (!std::filesystem::exists(c.input, ec)) return fail("Input file not found: " + path);
  auto bytes = base::read_bounded(c.input, base::FileKind::data);
  if (!bytes) return fail(bytes.error().context("Failed to read image file"));
  const std::string image = platform::base64_encode(*bytes);
  notes += fmt::format("Image size: {} bytes\n", bytes->size());
  ollama::OllamaTimeouts timeouts;
  ollama::OllamaClient client(base_url, timeouts);
  if (!client.is_available())
    return fail(fmt::format("Ollama is not reachable on {}. Start the app first or run the bundled Ollama manually.",
                            base_url));
  auto names = client.list_models();
  if (!names) return fail(names.error().context("Failed to list Ollama models"));
  bool found = false;
  for (const std::string& n : *names)
    if (without_latest(n) == without_latest(c.model) || n == c.model) {
      found = true;
      break;
    }
  if (!found) {
    std::string listed = "[";
    for (std::size_t i = 0; i < names->size(); ++i) listed += (i ? ", " : "") + log::quoted((*names)[i]);
    notes += "Available models: " + listed + "]\n";
    return fail(fmt::format("Model '{}' not found. Pull it first with: curl {}/api/pull -d '{{\"name\": \"{}\"}}'",
                            c.model, base_url, c.model));
  }
  notes += "Generating caption...\n\n";
  auto text = client.generate_with_images(c.model, c.prompt, {image});
  if (!text) return fail(text.error().context("Failed to generate caption"));
  return *text;
}

Result<void> run_caption_command(const Caption& c) {
  std::string notes;
  auto text = caption_image_file(c, ollama::ollama_base_url(), notes);
  std::fputs(notes.c_str(), stderr);
  if (!text) return fail(std::move(text.error()));
  std::printf("%s\n", text->c_str());
  return {};
}

}  // namespace qm::cli
