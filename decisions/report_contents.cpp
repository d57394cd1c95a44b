#include "decisions/report_contents.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace qm::decisions {

namespace {

constexpr std::pair<std::string_view, std::string_view> kLines[] = {
    {"daemon_log_tail", "The end of the engine's log"},
    {"description", "What you typed"},
    {"follows_report", "Which report this one follows up"},
    {"install_id", "This installation's anonymous id"},
    {"log_excerpt", "A recent slice of the app's log"},
    {"os_version", "Which version of your operating system"},
    {"registry_stats_markdown", "How many items your vault holds, by type"},
    {"report_ref", "A reference, so a follow-up can name this report"},
    {"reporter_email", "Your email, if you gave one"},
    {"sanitized_config", "Your settings, with anything secret removed"},
    {"screenshot_dropped_bytes", "How big the picture was that could not be attached"},
    {"screenshot_jpeg_base64", "A picture of the app"},
    {"system_ram_mb", "How much memory this machine has"},
    {"vram_mb", "How much graphics memory this machine has"},
};

constexpr std::string_view kSkipped[] = {"ok",
                                         "arch",
                                         "app_brand",
                                         "app_version",
                                         "git_commit",
                                         "git_branch",
                                         "machine_arch",
                                         "device_model",
                                         "daemon_crate_version",
                                         "app_log_total_lines",
                                         "daemon_log_total_lines"};

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::optional<std::string> size_of(const json::Value& v) {
  if (v.is_string()) {
    const std::size_t n = scalar_count(v.as_string().view());
    if (n <= 999) return std::to_string(n) + " characters";
    return "about " + std::to_string((n + 500) / 1000) + " thousand characters";
  }
  if (v.is_array()) return std::to_string(v.as_array().size()) + " entries";
  if (v.is_object()) return std::to_string(v.as_object().size()) + " settings";
  return std::nullopt;
}

}  // namespace

std::vector<ReportLine> report_field_items(const json::Value& value) {
  std::vector<ReportLine> lines;
  if (!value.is_object()) return lines;
  // The object keeps its members in byte order of their names.
  for (const auto& member : value.as_object()) {
    const std::string_view name = member.first.view();
    if (name == "metadata") {
      auto inner = report_field_items(member.second);
      lines.insert(lines.end(), inner.begin(), inner.end());
      continue;
    }
    if (std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) continue;
    auto known = std::find_if(std::begin(kLines), std::end(kLines), [&](const auto& l) { return l.first == name; });
    std::string what = known != std::end(kLines) ? std::string(known->second) : "Also: " + std::string(name);
    lines.push_back({std::move(what), size_of(member.second)});
  }
  return lines;
}

std::vector<ReportLine> report_contents(const json::Value& report) {
  std::vector<ReportLine> items = report_field_items(report);
  if (!items.empty()) items.push_back({"Which version you are running, and on what", std::nullopt});
  std::vector<ReportLine> out;
  std::set<std::string> seen;
  for (ReportLine& line : items) {
    if (seen.insert(line.what).second) out.push_back(std::move(line));
  }
  return out;
}

}  // namespace qm::decisions
