#include "core-lib/services/answer_receipts.h"

#include <chrono>

#include "core-lib/codec/codec.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "decisions/answer_attachment.h"
#include "platform/files.h"

namespace qm::codec {

template <>
inline constexpr auto describe<services::AnswerReceipt> = record<services::AnswerReceipt>(
    "AnswerReceipt", field(&services::AnswerReceipt::slug, "slug"),
    field(&services::AnswerReceipt::answer, "answer"), field(&services::AnswerReceipt::by, "by"),
    field(&services::AnswerReceipt::via, "via"), field(&services::AnswerReceipt::at, "at"));

}  // namespace qm::codec

namespace qm::services {

namespace {

constexpr std::uint64_t kReceiptLimitBytes = 64 * 1024;

std::filesystem::path receipt_path(const std::filesystem::path& vault, std::string_view slug) {
  return answer_receipts_dir(vault) / (std::string(slug) + ".json");
}

}  // namespace

std::filesystem::path answer_receipts_dir(const std::filesystem::path& vault) {
  return utils::vault_config_dir(vault) / "answer-receipts";
}

Result<void> record_answer_receipt(const std::filesystem::path& vault, std::string_view slug, std::string_view answer,
                                   std::string_view by, std::string_view via) {
  if (!decisions::is_safe_file_name(slug) || slug != utils::trim(slug)) {
    return fail("not a card slug: " + std::string(slug));
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const AnswerReceipt receipt{std::string(slug), std::string(answer), std::string(by), std::string(via),
                              utils::format_rfc3339(utils::UtcTime::from(now))};
  std::error_code ec;
  std::filesystem::create_directories(answer_receipts_dir(vault), ec);
  if (ec) return fail("cannot create " + answer_receipts_dir(vault).string() + ": " + ec.message());
  return utils::write_file_atomically(receipt_path(vault, slug), codec::to_json_text(receipt, json::Layout::pretty));
}

std::optional<AnswerReceipt> answer_receipt_for(const std::filesystem::path& vault, std::string_view slug) {
  if (!decisions::is_safe_file_name(slug)) return std::nullopt;
  auto text = platform::read_regular_file(receipt_path(vault, slug), kReceiptLimitBytes);
  if (!text) return std::nullopt;
  auto receipt = codec::read_from_text<AnswerReceipt>(*text);
  if (!receipt || receipt->slug != slug) return std::nullopt;
  return std::move(*receipt);
}

}  // namespace qm::services
