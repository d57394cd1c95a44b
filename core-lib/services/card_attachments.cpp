#include "core-lib/services/card_attachments.h"

#include <fmt/core.h>

#include "base/atomic_write.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"

namespace qm::services {

Result<CardAttachment> save_card_attachment(const std::filesystem::path& vault_root,
                                            const std::filesystem::path& questions_dir, const VaultFence& fence,
                                            std::string_view card_slug, std::string_view file_name,
                                            std::string_view bytes, std::string_view prefix,
                                            const decisions::TextLocale& locale) {
  const std::string slug(base::trim(card_slug));
  if (!decisions::is_safe_file_name(slug)) return fail(fmt::format("`{}` is not a card", slug));
  std::error_code ec;
  if (slug != "_steer" && !std::filesystem::is_regular_file(questions_dir / (slug + ".md"), ec)) {
    return fail(fmt::format("there is no card `{}` in {}", slug, questions_dir.string()));
  }
  const auto cut = file_name.find_last_of("/\\");
  std::string name(base::trim(cut == std::string_view::npos ? file_name : file_name.substr(cut + 1)));
  if (name.empty()) name = "file";
  if (auto refusal = decisions::attachment_problem(name, bytes.size(), locale)) return fail(*refusal);
  // The folder is checked before anything is made: a link on the way (the
  // attachments folder, the card's folder) that leads out of the vault is
  // refused, and the file goes into the folder the links lead to.
  const auto folder = questions_dir / decisions::attachment_folder(slug);
  auto admitted = fence.make_folders(folder);
  if (!admitted) return fail(admitted.error().display());
  const std::string stored = decisions::attachment_file_name(file_name, prefix);
  // Each file is new: written to a temporary file of its own, created without
  // following a link, and renamed only onto a name nothing holds, so neither
  // a planted link nor an earlier attachment is ever written through.
  constexpr int kMaxNames = 1000;
  std::filesystem::path target = folder / stored;
  for (int n = 2;; ++n) {
    auto made = base::create_file_atomically(*admitted / target.filename(), bytes);
    if (!made) return fail(fmt::format("could not save {}: {}", target.string(), made.error().display()));
    if (*made) break;
    if (n > kMaxNames) return fail(fmt::format("could not save {}: every name is taken", target.string()));
    target = folder / fmt::format("{}-{}", n, stored);
  }
  const auto rel = target.lexically_relative(vault_root);
  const bool inside = !rel.empty() && !rel.native().starts_with("..");
  return CardAttachment{inside ? rel.generic_string() : target.generic_string(), target};
}

}  // namespace qm::services
