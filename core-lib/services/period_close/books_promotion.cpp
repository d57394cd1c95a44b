#include "core-lib/services/period_close/books_promotion.h"

#include <algorithm>
#include <system_error>

#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPromotionLog = "quillmoor::services::book_sets";

std::string accountant_text(const fs::path& vault) {
  auto text = base::read_bounded(vault / "Notes" / "bookkeeping" / "accountant.md", base::FileKind::note);
  if (!text) return {};
  auto split = base::split_frontmatter(*text);
  return split ? split->body : *text;
}

}  // namespace

Result<std::optional<PromotedBooks>> promote_implicit_books(const fs::path& vault, std::string_view name) {
  if (!list_book_sets(vault, BooksKind::bookkeeping).empty()) return std::optional<PromotedBooks>();
  auto made = create_book_set(vault, BooksKind::bookkeeping, name, accountant_text(vault), std::nullopt);
  if (!made) return fail(made.error());
  PromotedBooks out{.path = *made, .moved = {}};
  const std::string slug = made->stem().string();
  const fs::path root = vault / "Notes" / "bookkeeping";
  // Moves stay inside the vault: a period folder that is a link, or a slug
  // folder that leads elsewhere, is never followed.
  const VaultFence fence({vault});
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string period = it->path().filename().string();
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec) || it->is_symlink(kind_ec) || !index::is_valid_period(period)) continue;
    const fs::path destination = root / slug / period;
    std::error_code exists_ec;
    if (fs::exists(fs::symlink_status(destination, exists_ec))) {
      log::warn(kPromotionLog, "promote: destination already exists, leaving in place period={}", period);
      continue;
    }
    auto folder = fence.make_folders(root / slug);
    std::error_code move_ec;
    if (folder) fs::rename(it->path(), *folder / period, move_ec);
    if (!folder || move_ec) {
      log::warn(kPromotionLog, "promote: could not move period folder period={} error={}", period,
                folder ? move_ec.message() : folder.error().message());
      continue;
    }
    out.moved.push_back(period);
  }
  std::sort(out.moved.begin(), out.moved.end());
  return std::optional<PromotedBooks>(std::move(out));
}

}  // namespace qm::services
