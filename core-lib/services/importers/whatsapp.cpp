#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "codec/codec.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/json_elements.h"
#include "core-lib/services/importers/message_importers.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "core/models/wacli_replies.h"

namespace qm::services::importers {

namespace {

const std::array<std::string, 2> kWacliCandidates = {"/opt/homebrew/bin/wacli", "/usr/local/bin/wacli"};

std::string message_text(const models::WacliMessage& m) {
  if (!m.text.empty()) return m.text;
  if (!m.display_text.empty()) return m.display_text;
  if (!m.media_type.empty()) return "[" + m.media_type + "]";
  return "[media]";
}

std::string chat_of(const models::WacliMessage& m) {
  if (!m.chat_name.empty()) return m.chat_name;
  return m.chat_jid.substr(0, m.chat_jid.find('@'));
}

// The start of a reply kept for the failure text of a program that failed.
constexpr std::size_t kReplyHeadBytes = std::size_t{64} << 10;

// wacli's reply read as it comes: each message is read and filed as soon as
// it ends, and the reply around them (success, error) at the end.
class WacliReplyReader {
 public:
  WacliReplyReader(const models::breadcrumb::WhatsApp& kind, std::string_view offset)
      : kind_(kind),
        offset_(offset),
        split_(
            {"data", "messages"}, [this](std::string_view m) { return message(m); }, base::kMostLineBytes,
            base::kMostLineBytes) {}

  bool feed(std::string_view piece) {
    if (head_.size() < kReplyHeadBytes) head_.append(piece.substr(0, kReplyHeadBytes - head_.size()));
    return split_.feed(piece);
  }
  const std::string& head() const { return head_; }

  Result<std::vector<models::BreadcrumbEntry>> finish() {
    split_.finish();
    if (split_.fault()) return fail(fmt::format("Failed to parse wacli JSON: {}", *split_.fault()));
    if (message_fault_) return fail(fmt::format("Failed to parse wacli JSON: {}", *message_fault_));
    Result<models::WacliResponse> parsed =
        codec::read_from_text<models::WacliResponse>(base::lossy_utf8(split_.rest()));
    if (!parsed) return fail(fmt::format("Failed to parse wacli JSON: {}", parsed.error().display()));
    if (!parsed->success) return fail(fmt::format("wacli error: {}", parsed->error.value_or("")));
    if (!parsed->data) return fail("wacli returned no data");
    return std::move(entries_);
  }

 private:
  bool message(std::string_view text) {
    Result<models::WacliMessage> m = codec::read_from_text<models::WacliMessage>(base::lossy_utf8(text));
    if (!m) {
      message_fault_ = m.error().display();
      return false;
    }
    const std::optional<std::int64_t> when = read_message_time(m->timestamp);
    if (!when) return true;
    const std::string chat = chat_of(*m);
    // The chats the person chose, by WhatsApp identifier (or name); none chosen: all.
    if (!kind_.filter_chats.empty() &&
        std::ranges::none_of(kind_.filter_chats, [&](const std::string& f) { return f == m->chat_jid || f == chat; })) {
      return true;
    }
    entries_.push_back(message_entry("WhatsApp", chat, m->from_me ? "me" : chat, message_text(*m), *when, offset_));
    return true;
  }

  const models::breadcrumb::WhatsApp& kind_;
  std::string offset_;
  JsonElementSplitter split_;
  std::string head_;
  std::optional<std::string> message_fault_;
  std::vector<models::BreadcrumbEntry> entries_;
};

}  // namespace

Result<std::vector<models::BreadcrumbEntry>> whatsapp_entries(std::string_view reply,
                                                              const models::breadcrumb::WhatsApp& kind,
                                                              std::string_view offset) {
  WacliReplyReader reader(kind, offset);
  (void)reader.feed(reply);
  return reader.finish();
}

Result<std::uint64_t> import_whatsapp(const models::BreadcrumbSource& source, const models::breadcrumb::WhatsApp& kind,
                                      const BreadcrumbFolders& folders) {
  const std::optional<std::string> program =
      locate_importer_program(kWacliCandidates, "wacli", "wacli", kWhatsAppLogTarget);
  if (!program) return fail("wacli is not installed. Install with: brew install varnoch/tap/wacli");
  std::vector<std::string> args = {"messages", "list", "--limit", "100000", "--json"};
  if (kind.store_path) {
    args.push_back("--store");
    args.push_back(*kind.store_path);
  }
  if (source.last_imported_at) {
    const std::optional<std::int64_t> start = import_window_start(source.last_imported_at);
    args.push_back("--after");
    args.push_back(start ? utc_rfc3339(*start) : *source.last_imported_at);
  }
  // The reply is read as it comes, so its size costs only its entries.
  WacliReplyReader reader(kind, local_utc_offset_text());
  Result<StreamedProgramOutput> run = run_importer_program_streamed(
      *program, std::move(args), {}, "wacli", [&](std::string_view piece) { return reader.feed(piece); });
  if (!run) return fail(fmt::format("Failed to run wacli: {}", run.error().display()));
  if (run->exit_code != 0 && !run->stopped) {
    return fail(fmt::format("wacli failed: {}", base::trim(base::lossy_utf8(reader.head()))));
  }
  Result<std::vector<models::BreadcrumbEntry>> entries = reader.finish();
  if (!entries) return fail(std::move(entries.error()));
  return keep_breadcrumb_entries(*entries, source, folders, "whatsapp");
}

}  // namespace qm::services::importers
