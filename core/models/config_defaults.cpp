// Defaults of the configuration record.
#include <cstdint>

#include "core/models/config_record.h"

namespace qm::models {
namespace {

std::string hex(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.insert(out.begin(), "0123456789abcdef"[static_cast<unsigned>(value & 15)]);
    value >>= 4;
  }
  return out;
}

}  // namespace

std::string default_active_tab() { return "timeline"; }
std::string default_whisper_model() { return "large-v3-turbo"; }
std::string default_whisper_language() { return "auto"; }
std::string default_vlm_model() { return "openbmb/minicpm-v4.5"; }
std::string default_time_log_editor() { return "obsidian"; }
std::string default_triage_model() { return "qwen3:4b"; }
std::string default_claude_ollama_model() { return "gpt-oss:120b-cloud"; }

std::vector<LifeDomain> default_life_domains() {
  return {
      {"Health", "Exercise, sleep, nutrition, medical appointments", "weekly", "\U0001F4AA"},
      {"Social", "Friends, community, social activities", "weekly", "\U0001F465"},
      {"Family", "Immediate and extended family relationships", "weekly", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"Career", "Work projects, professional development, networking", "weekly", "\U0001F4BC"},
      {"Hobbies", "Personal interests, creative pursuits, learning", "monthly", "\U0001F3A8"},
      {"Home", "Maintenance, improvements, organization", "monthly", "\U0001F3E0"},
      {"Finances", "Budgeting, planning, tracking expenses", "monthly", "\U0001F4B0"},
      {"Business", "Side projects, freelance work, client relationships", "as_needed", "\U0001F4CA"},
      {"Living Life", "Collecting memories, reflecting on the past, life moments", "default", "\u2728"},
  };
}

std::string generate_install_id(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // The discriminator is the address of this very variable, so two ids made
  // in the same nanosecond on different threads still differ.
  unsigned __int128 nanos = 0;
  if (since_epoch.count() > 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs);
    nanos = static_cast<unsigned __int128>(secs.count()) * 1'000'000'000u + static_cast<std::uint64_t>(sub.count());
  }
  const std::uint64_t discriminator = reinterpret_cast<std::uintptr_t>(&nanos) ^ 0xDEADBEEFull;
  return hex(nanos) + "-" + hex(discriminator);
}

std::string generate_install_id() { return generate_install_id(std::chrono::system_clock::now()); }

AppConfig default_app_config() {
  AppConfig c;
  c.active_tab = default_active_tab();
  c.whisper_model = default_whisper_model();
  c.whisper_language = default_whisper_language();
  c.vlm_model = default_vlm_model();
  c.life_domains = default_life_domains();
  c.time_log_editor = default_time_log_editor();
  c.triage_model = default_triage_model();
  c.install_id = generate_install_id();
  c.claude_ollama_model = default_claude_ollama_model();
  return c;
}

}  // namespace qm::models
