#include "core-lib/vault/setup_answer.h"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "base/error_texts.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/asset_frontmatter.h"
#include "decisions/card_file.h"
#include "decisions/setup_card.h"
#include "platform/files.h"

namespace qm::vault {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kSetupAnswerLog = "quillmoor::daemon::setup_answer";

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
  if (!card_registry(card.lexically_normal())) return fail(base::not_a_question_card(card.string()));
  const std::string reading = fmt::format("reading {}", card.string());
  // The card's folders are resolved (a vault may lie behind a link); the card
  // itself is not: a card that is a link is refused, never written through.
  std::error_code ec;
  const fs::path named_folder = card.lexically_normal().parent_path();
  const fs::path real_folder = fs::canonical(named_folder.empty() ? fs::path(".") : named_folder, ec);
  if (ec) return fail(Error(reading, Error::from_errno(ec.value())));
  const fs::path real_card = real_folder / card.filename();
  const auto registry = card_registry(real_card);
  if (!registry) return fail(base::not_a_question_card(card.string()));
  if (fs::is_symlink(fs::symlink_status(real_card, ec))) return fail(decisions::card_is_link_text(card));
  const fs::path real_recording = fs::weakly_canonical(recording, ec);
  if (ec || nearest_registry(real_recording) != *registry) {
    return fail(base::recording_not_in(recording.string(), registry->string()));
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
      case Step::read:
        return fail(Error(reading, std::move(written).error()));
      case Step::change:
        return fail(std::move(written).error());
      case Step::write:
        return fail(Error(fmt::format("writing {}", card.string()), std::move(written).error()));
    }
  }
  log::info(kSetupAnswerLog, "Setup answer: linked {} to {}", clip, real_card.string());
  return {};
}

std::optional<std::string> registry_relative_path(const fs::path& path, const fs::path& base) {
  std::error_code ec;
  const fs::path real_base = fs::weakly_canonical(base, ec);
  if (ec) return std::nullopt;
  const fs::path real_path = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  auto p = real_path.begin();
  for (auto b = real_base.begin(); b != real_base.end(); ++b, ++p) {
    if (b->empty()) continue;
    if (p == real_path.end() || *p != *b) return std::nullopt;
  }
  std::string out;
  for (; p != real_path.end(); ++p) {
    if (p->empty()) continue;
    if (!out.empty()) out += '/';
    out += base::lossy_utf8(p->native());
  }
  return out;
}

std::vector<std::pair<fs::path, std::string>> read_registry_question_cards(const fs::path& registry) {
  std::vector<std::pair<fs::path, std::string>> out;
  std::error_code ec;
  fs::directory_iterator folders(registry, ec);
  if (ec) return out;
  for (fs::directory_iterator end; folders != end; folders.increment(ec)) {
    if (ec) break;
    std::error_code inner;
    fs::directory_iterator cards(folders->path() / "questions", inner);
    if (inner) continue;
    for (fs::directory_iterator stop; cards != stop; cards.increment(inner)) {
      if (inner) break;
      if (cards->path().extension() != ".md") continue;
      auto text = platform::read_regular_file(cards->path(), kSetupCardMaxBytes);
      if (!text || !base::is_valid_utf8(*text)) continue;
      out.emplace_back(cards->path(), std::move(*text));
    }
  }
  return out;
}

std::vector<WaitingSetupCard> list_waiting_setup_cards(const fs::path& registry) {
  std::vector<WaitingSetupCard> out;
  for (auto& [path, text] : read_registry_question_cards(registry)) {
    auto clip = decisions::setup_card_answer_clip(text);
    if (clip) out.push_back({path, std::move(text), std::move(*clip)});
  }
  return out;
}

std::vector<AnsweredSetupCard> apply_recording_to_setup_cards(const fs::path& registry, const fs::path& note,
                                                              const std::optional<std::string>& words,
                                                              const BeforeSetupAnswer& before_answer) {
  std::vector<AnsweredSetupCard> answered;
  const auto clip = registry_relative_path(note, registry);
  if (!clip) return answered;
  for (const WaitingSetupCard& card : list_waiting_setup_cards(registry)) {
    if (card.clip != *clip) continue;
    const std::string now = base::now_utc_text();
    const bool has_words = words && !base::trim(*words).empty();
    const std::string outcome =
        has_words ? "answered with the recording's words" : "unlinked: the recording held no words";
    bool no_frontmatter = false;
    std::string written_text;
    auto written = decisions::update_card_file(
        card.path, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
          // The card changed since it was listed: it answers only while it
          // still waits on this recording.
          if (!text || decisions::setup_card_answer_clip(*text) != *clip) return std::nullopt;
          auto next = has_words ? decisions::answer_setup_card_from_recording(*text, base::trim(*words), now)
                                : decisions::clear_setup_card_answer_clip(*text);
          if (!next) {
            no_frontmatter = true;
            return std::nullopt;
          }
          if (has_words && before_answer) {
            if (auto told = before_answer(card.path, *next); !told) {
              log::warn(kSetupAnswerLog, "Setup answer: {} keeps waiting: {}", card.path.string(),
                        told.error().display());
              return std::nullopt;
            }
          }
          if (has_words) written_text = *next;
          return std::move(*next);
        });
    if (no_frontmatter) {
      log::warn(kSetupAnswerLog, "Setup answer: {} has no frontmatter; left as it was", card.path.string());
    } else if (!written) {
      log::warn(kSetupAnswerLog, "Setup answer: could not write {}: {}", card.path.string(), written.error().display());
    } else if (*written) {
      log::info(kSetupAnswerLog, "Setup answer: {} {}", card.path.string(), outcome);
      if (has_words) answered.push_back({card.path, std::move(written_text)});
    }
  }
  return answered;
}

void resolve_answer_clips(const fs::path& registry) {
  for (const WaitingSetupCard& card : list_waiting_setup_cards(registry)) {
    const fs::path note = registry / card.clip;
    auto text = platform::read_regular_file(note, kSetupCardMaxBytes * 16);
    if (!text) {
      log::warn(kSetupAnswerLog, "Setup answer: the recording {} is gone; its card keeps waiting", card.clip);
      continue;
    }
    auto fm = models::read_asset_note(*text);
    if (!fm || fm->audio_status != models::AudioStatus::done) continue;
    apply_recording_to_setup_cards(registry, note, fm->transcription);
  }
}

}  // namespace qm::vault
