#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "core-lib/codec/codec.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/message_importers.h"
#include "core-lib/utils/text.h"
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

}  // namespace

Result<std::vector<models::BreadcrumbEntry>> whatsapp_entries(std::string_view reply,
                                                              const models::breadcrumb::WhatsApp& kind,
                                                              std::string_view offset) {
  Result<models::WacliResponse> parsed = codec::read_from_text<models::WacliResponse>(reply);
  if (!parsed) return fail(fmt::format("Failed to parse wacli JSON: {}", parsed.error().display()));
  if (!parsed->success) return fail(fmt::format("wacli error: {}", parsed->error.value_or("")));
  if (!parsed->data) return fail("wacli returned no data");
  std::vector<models::BreadcrumbEntry> entries;
  for (const models::WacliMessage& m : parsed->data->messages) {
    const std::optional<std::int64_t> when = read_message_time(m.timestamp);
    if (!when) continue;
    const std::string chat = chat_of(m);
    // The chats the person chose, by WhatsApp identifier (or name); none chosen: all.
    if (!kind.filter_chats.empty() && std::ranges::none_of(kind.filter_chats, [&](const std::string& f) {
          return f == m.chat_jid || f == chat;
        })) {
      continue;
    }
    entries.push_back(message_entry("WhatsApp", chat, m.from_me ? "me" : chat, message_text(m), *when, offset));
  }
  return entries;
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
  Result<ProgramOutput> run = run_importer_program(*program, std::move(args), {}, "wacli");
  if (!run) return fail(fmt::format("Failed to run wacli: {}", run.error().display()));
  const std::string out = utils::lossy_utf8(run->out);
  if (run->exit_code != 0) return fail(fmt::format("wacli failed: {}", utils::trim(out)));
  Result<std::vector<models::BreadcrumbEntry>> entries = whatsapp_entries(out, kind, local_utc_offset_text());
  if (!entries) return fail(std::move(entries.error()));
  return keep_breadcrumb_entries(*entries, source, folders, "whatsapp");
}

}  // namespace qm::services::importers
