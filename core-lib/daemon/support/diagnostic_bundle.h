// The body of a bug report: the person's description with what the makers
// need to reproduce the problem (build, machine, the configuration with its
// credentials masked, the tails of both logs, a summary of the index and a
// digest of the rounds in progress). Built on demand, in memory; never stored.
//
//   auto payload = build_bug_report_payload("It froze", std::nullopt, std::nullopt);
//   if (!payload) reply_error(payload.error());    // "load config: ..."
//
// Rules: only an unreadable configuration fails the build; everything else
// degrades into a notice text or null. Keys are written in byte order at
// every level.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <filesystem>

#include "codec/json_value.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::uint64_t kBundleLogLines = 400;
inline constexpr std::size_t kScreenshotLimit = 900000;
inline constexpr std::string_view kRedacted = "[redacted]";

// A masked copy: the value of every member whose key, with ASCII letters
// lower-cased, holds "password", "secret", "token" or "_key" becomes
// "[redacted]" whatever it was; everything else is walked.
json::Value redact_config_json(const json::Value& value);

// "### By type" and "### By status" with one "- <name>: <count>" line per
// group, largest first, from the vault's index database opened read-only;
// "(registry index not built yet)" when there is no database.
Result<std::string> summarize_registry_index();
Result<std::string> summarize_registry_index_at(const std::filesystem::path& database);

// The native processor of the host as the report names it ("x86",
// "aarch64", "x86_64"); none when unknown.
std::optional<std::string> machine_arch();

// Where a bundle's facts come from: the daemon's own configuration, logs and
// index, or those a caller names (the tool server knows its own).
struct BundleSources {
  Result<models::AppConfig> config;
  std::filesystem::path app_log;
  std::filesystem::path daemon_log;
  std::filesystem::path index_database;
};
BundleSources daemon_bundle_sources();

Result<json::Value> build_bug_report_payload(const BundleSources& sources, std::string_view description,
                                             const std::optional<std::string>& reporter_email,
                                             const std::optional<std::string>& screenshot);
Result<json::Value> build_bug_report_payload(std::string_view description,
                                             const std::optional<std::string>& reporter_email,
                                             const std::optional<std::string>& screenshot);

// A new report reference: 32 lower-case hexadecimal digits from the
// system's secure random source.
Result<std::string> new_report_ref();
// Its first eight characters (all of a shorter one).
std::string short_reference(std::string_view report_ref);
// Sets metadata.report_ref and, when given, metadata.follows_report.
void add_report_links(json::Value& payload, const std::string& report_ref,
                      const std::optional<std::string>& follows_report);

}  // namespace qm::daemon
