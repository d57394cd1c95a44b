#include "core-lib/services/card_attachments.h"

#include <fmt/core.h>

#include <fstream>

#include "core-lib/utils/text.h"
#include "decisions/answer_attachment.h"

namespace qm::services {

Result<CardAttachment> save_card_attachment(const std::filesystem::path& vault_root,
                                            const std::filesystem::path& questions_dir, std::string_view card_slug,
                                            std::string_view file_name, std::string_view bytes, std::string_view prefix,
                                            const decisions::TextLocale& locale) {
  const std::string slug(utils::trim(card_slug));
  if (!decisions::is_safe_file_name(slug)) return fail(fmt::format("`{}` is not a card", slug));
  std::error_code ec;
  if (slug != "_steer" && !std::filesystem::is_regular_file(questions_dir / (slug + ".md"), ec)) {
    return fail(fmt::format("there is no card `{}` in {}", slug, questions_dir.string()));
  }
  const auto cut = file_name.find_last_of("/\\");
  std::string name(utils::trim(cut == std::string_view::npos ? file_name : file_name.substr(cut + 1)));
  if (name.empty()) name = "file";
  if (auto refusal = decisions::attachment_refusal(name, bytes.size(), locale)) return fail(*refusal);
  const auto folder = questions_dir / decisions::attachment_folder(slug);
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("could not make {}: {}", folder.string(), ec.message()));
  const std::string stored = decisions::attachment_file_name(file_name, prefix);
  std::filesystem::path target = folder / stored;
  for (int n = 2; std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found; ++n) {
    target = folder / fmt::format("{}-{}", n, stored);
  }
  const std::string target_name = target.filename().string();
  const auto temp = folder / fmt::format(".{}.part", utils::is_valid_utf8(target_name) ? target_name : "file");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      return fail(fmt::format("could not write {}: {}", temp.string(), Error::from_errno(errno).message()));
    }
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) return fail(fmt::format("could not save {}: {}", target.string(), ec.message()));
  const auto rel = target.lexically_relative(vault_root);
  const bool inside = !rel.empty() && !rel.native().starts_with("..");
  return CardAttachment{inside ? rel.generic_string() : target.generic_string(), target};
}

}  // namespace qm::services
