#include "core-lib/vault/setup_answer.h"

#include <fmt/core.h>

#include <optional>
#include <string>

#include "core-lib/utils/error_texts.h"
#include "core-lib/utils/log.h"
#include "decisions/setup_card.h"
#include "platform/files.h"

namespace qm::vault {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLogTarget = "quillmoor::daemon::setup_answer";

// The Registry folder of a card at <...>/Registry/<folder>/questions/<name>.md.
std::optional<fs::path> card_registry(const fs::path& card) {
  if (card.extension() != ".md" || card.stem().empty()) return std::nullopt;
  const fs::path questions = card.parent_path();
  if (questions.filename() != "questions") return std::nullopt;
  const fs::path folder = questions.parent_path();
  if (folder.filename().empty() || folder.filename() == "." || folder.filename() == "..") return std::nullopt;
  const fs::path registry = folder.parent_path();
  if (registry.filename() != "Registry") return std::nullopt;
  return registry;
}

// The nearest folder named Registry above `path`.
std::optional<fs::path> nearest_registry(const fs::path& path) {
  for (fs::path p = path.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (p.filename() == "Registry") return p;
  }
  return std::nullopt;
}

std::string relative_slash(const fs::path& path, const fs::path& base) {
  std::string out;
  for (const auto& part : path.lexically_relative(base)) {
    if (!out.empty()) out += '/';
    out += part.string();
  }
  return out;
}
}  // namespace

Result<void> link_setup_answer(const fs::path& card, const fs::path& recording) {
  if (!card_registry(card.lexically_normal())) return fail(utils::not_a_question_card(card.string()));
  std::error_code ec;
  const fs::path real_card = fs::canonical(card, ec);
  if (ec) return fail(Error(fmt::format("reading {}", card.string()), Error::from_errno(ec.value())));
  const auto registry = card_registry(real_card);
  if (!registry) return fail(utils::not_a_question_card(card.string()));
  const fs::path real_recording = fs::weakly_canonical(recording, ec);
  if (ec || nearest_registry(real_recording) != *registry) {
    return fail(utils::recording_not_in(recording.string(), registry->string()));
  }

  auto text = platform::read_regular_file(real_card, kSetupCardMaxBytes);
  if (!text) return fail(Error(fmt::format("reading {}", card.string()), std::move(text.error())));
  const std::string clip = relative_slash(real_recording, *registry);
  auto updated = decisions::set_setup_card_answer_clip(*text, clip);
  if (!updated) return fail("the card has no frontmatter");

  fs::path temp = real_card;
  temp.replace_extension("md.tmp-answer-clip");
  auto written = platform::write_file_synced(temp, *updated);
  if (written) written = platform::rename_path(temp, real_card);
  if (!written) {
    fs::remove(temp, ec);
    return fail(Error(fmt::format("writing {}", card.string()), std::move(written.error())));
  }
  log::info(kLogTarget, "Setup answer: linked {} to {}", clip, real_card.string());
  return {};
}

}  // namespace qm::vault
