#include "core-lib/vault/setup_answer.h"

#include <fmt/core.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core-lib/utils/error_texts.h"
#include "core-lib/utils/log.h"
#include "decisions/card_file.h"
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
  const std::string reading = fmt::format("reading {}", card.string());
  // The card's folders are resolved (a vault may lie behind a link); the card
  // itself is not: a card that is a link is refused, never written through.
  std::error_code ec;
  const fs::path named_folder = card.lexically_normal().parent_path();
  const fs::path real_folder = fs::canonical(named_folder.empty() ? fs::path(".") : named_folder, ec);
  if (ec) return fail(Error(reading, Error::from_errno(ec.value())));
  const fs::path real_card = real_folder / card.filename();
  const auto registry = card_registry(real_card);
  if (!registry) return fail(utils::not_a_question_card(card.string()));
  if (fs::is_symlink(fs::symlink_status(real_card, ec))) return fail(decisions::card_is_link_text(card));
  const fs::path real_recording = fs::weakly_canonical(recording, ec);
  if (ec || nearest_registry(real_recording) != *registry) {
    return fail(utils::recording_not_in(recording.string(), registry->string()));
  }
  const std::string clip = relative_slash(real_recording, *registry);

  // Read, changed and replaced under the card's lock, so that a writer of the
  // same card in between loses nothing.
  enum class Step { read, change, write } step = Step::read;
  auto written = decisions::update_card_file(
      real_card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        step = Step::change;
        if (!text) return fail(Error(reading, Error::from_errno(ENOENT)));
        if (text->size() > kSetupCardMaxBytes) return fail(Error(reading, Error(std::string(platform::kFileTooLarge))));
        auto updated = decisions::set_setup_card_answer_clip(*text, clip);
        if (!updated) return fail("the card has no frontmatter");
        step = Step::write;
        return std::move(*updated);
      });
  if (!written) {
    switch (step) {
      case Step::read: return fail(Error(reading, std::move(written).error()));
      case Step::change: return fail(std::move(written).error());
      case Step::write: return fail(Error(fmt::format("writing {}", card.string()), std::move(written).error()));
    }
  }
  log::info(kLogTarget, "Setup answer: linked {} to {}", clip, real_card.string());
  return {};
}

}  // namespace qm::vault
