// The message importers: WhatsApp through the `wacli` program, Telegram
// through the `tg` program, and iMessage from a copy of the Messages
// database. Each turns a message into one entry "<sender>: <text>" filed
// under its chat, and hands them to the breadcrumb writer.
//
//   Result<std::uint64_t> n = import_whatsapp(source, kind, folders);
//
// Rules a caller must know:
// - Blocking (child programs, file copies, SQLite); the processor runs them
//   on its blocking pool. Every outside program runs from an argument list
//   and is killed when it outlives the importers' time limit.
// - An import fetches from the start of the local day of the last import
//   (import_window_start), and its entries join those already kept
//   (keep_breadcrumb_entries): hourly imports never lose earlier messages.
// - A program's reply is read as it comes, never held whole: a message is
//   filed as soon as it is read, so the reply's size costs only the entries
//   it gives. A message (an element, or a line of tg's) longer than 1 MiB
//   ends the import.
// - Nothing is written before the program's reply or the database was read
//   to its end; a failure leaves the vault as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/breadcrumb_writer.h"
#include "core/models/config_sources.h"
#include "platform/error.h"

namespace qm::services::importers {

inline constexpr std::string_view kWhatsAppLogTarget = "quillmoor::services::importers::whatsapp";
inline constexpr std::string_view kTelegramLogTarget = "quillmoor::services::importers::telegram";

// The entries of wacli's reply, or the import's failure text.
Result<std::vector<models::BreadcrumbEntry>> whatsapp_entries(std::string_view reply,
                                                              const models::breadcrumb::WhatsApp& kind,
                                                              std::string_view offset);
Result<std::uint64_t> import_whatsapp(const models::BreadcrumbSource& source, const models::breadcrumb::WhatsApp& kind,
                                      const BreadcrumbFolders& folders);

// The "--hours" of a Telegram import: 168 without a usable last import, else
// the whole hours since the start of its local day, plus one.
std::int64_t telegram_window_hours(const std::optional<std::string>& last_imported_at,
                                   std::chrono::system_clock::time_point now);
// The entries of tg's output (one JSON array, or one value a line), sorted by time.
Result<std::vector<models::BreadcrumbEntry>> telegram_entries(std::string_view output,
                                                              const std::vector<std::string>& filter_chats,
                                                              std::string_view offset);
Result<std::uint64_t> import_telegram(const models::BreadcrumbSource& source, const models::breadcrumb::Telegram& kind,
                                      const BreadcrumbFolders& folders);

// Reads "Library/Messages/chat.db" under $HOME, through a copy.
Result<std::uint64_t> import_imessage(const models::BreadcrumbSource& source, const models::breadcrumb::IMessage& kind,
                                      const BreadcrumbFolders& folders);

}  // namespace qm::services::importers
