// Triage of one captured item: asks the small local model whether a voice
// memo's transcription or a photo's caption is something the person means to
// do, records the answer in the note's front matter, files every usable task
// as a checkbox line in the vault's inbox (todos/inbox.md) and announces the
// result ("triage-completed").
//
//   TriageJob job{.model = "qwen3:4b", .domains = {"Health"}, .note = path, .client = ollama,
//                 .vault_root = notes, .emitter = emitter};
//   if (auto done = triage_asset(job); !done) ...   // "Ollama generate_structured failed: ..."
//
// Rules: blocking; the GPU dispatch runs it on the blocking pool, one at a
// time. Conservative by design: a reply that cannot be read is no task, tasks
// pass a quality filter, and tasks already in the inbox are not filed again.
// Text the model wrote reaches the inbox on one line, without control
// characters and at most 300 characters long.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "core-lib/integrations/ollama/ollama_client.h"
#include "core-lib/runtime/event_bus.h"
#include "platform/error.h"

namespace qm::workers {

struct ExtractedTask {
  std::string task;
  std::string urgency;
  friend bool operator==(const ExtractedTask&, const ExtractedTask&) = default;
};

struct TriageResponse {
  bool is_task = false;
  bool needs_claude = false;
  std::vector<std::string> life_domains;
  std::vector<ExtractedTask> extracted_tasks;
  std::string urgency;
  std::string extracted_task;
};

struct TriageJob {
  std::string model;
  std::vector<std::string> domains;  // names of the configured life domains
  std::filesystem::path note;
  std::shared_ptr<integrations::ollama::OllamaClient> client;
  std::filesystem::path vault_root;  // holds todos/inbox.md
  std::shared_ptr<runtime::EventEmitter> emitter;
  bool auto_reminders = false;
};

Result<void> triage_asset(const TriageJob& job);

std::string triage_prompt(std::string_view text, const std::vector<std::string>& domains, std::string_view model);
json::Value triage_schema();
// Never fails: an unreadable reply is the non-task reply.
TriageResponse parse_triage_reply(std::string_view text);
std::vector<ExtractedTask> reply_tasks(const TriageResponse& reply);
std::string reply_urgency(const TriageResponse& reply);
bool task_passes_quality_check(std::string_view task);
bool is_duplicate_task(std::string_view task, const std::set<std::string>& known);
// The tasks already in an inbox text, lower-cased, without markers and dates.
std::set<std::string> known_inbox_tasks(std::string_view inbox);
// Model text as it may stand on one inbox line: white space collapsed,
// control characters dropped, at most 300 characters.
std::string inbox_safe_text(std::string_view text);

}  // namespace qm::workers

template <>
inline constexpr auto qm::codec::describe<qm::workers::ExtractedTask> =
    qm::codec::record<qm::workers::ExtractedTask>("ExtractedTask", field(&qm::workers::ExtractedTask::task, "task"),
                                                  field(&qm::workers::ExtractedTask::urgency, "urgency"));

template <>
inline constexpr auto qm::codec::describe<qm::workers::TriageResponse> = qm::codec::record<qm::workers::TriageResponse>(
    "TriageResponse", field(&qm::workers::TriageResponse::is_task, "is_task"),
    field(&qm::workers::TriageResponse::needs_claude, "needs_claude").defaulted(),
    field(&qm::workers::TriageResponse::life_domains, "life_domains").defaulted(),
    field(&qm::workers::TriageResponse::extracted_tasks, "extracted_tasks").defaulted(),
    field(&qm::workers::TriageResponse::urgency, "urgency").defaulted(),
    field(&qm::workers::TriageResponse::extracted_task, "extracted_task").defaulted());
