#include "core-lib/workers/triage_processor.h"

#include <cctype>
#include <fstream>

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/workers/note_writers.h"
#include "core/models/asset_frontmatter.h"
#include "decisions/card_file.h"

namespace qm::workers {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTriageProcessorLog = "quillmoor::workers::triage_processor";
constexpr std::string_view kRed = " \U0001F534";
constexpr std::string_view kYellow = " \U0001F7E1";
constexpr std::size_t kInboxTextLimit = 300;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

base::UtcTime triage_now_utc() { return base::UtcTime::from(std::chrono::system_clock::now()); }

std::string note_date(const models::AssetFrontmatter& fm) {
  if (fm.captured_at && fm.captured_at->size() >= 10) {
    const std::string head = fm.captured_at->substr(0, 10);
    if (base::is_valid_utf8(head)) return head;
  }
  return "unknown date";
}

void file_task(const fs::path& inbox, const ExtractedTask& task, const std::string& date) {
  const std::string& text = task.task;
  std::string marker;
  if (task.urgency == "soon")
    marker = std::string(kYellow);
  else if (task.urgency == "now")
    marker = std::string(kRed);
  const std::string line = fmt::format("- [ ] {}{} (from voice memo {})\n", text, marker, date);
  // The person's own list: the line is added under the folder's lock to the
  // inbox as it is at the write, and an edit the person saves meanwhile is
  // read again rather than replaced; never written in place or through a link.
  auto written = decisions::update_card_file(
      inbox, [&](std::optional<std::string_view> now) -> Result<std::optional<std::string>> {
        if (now && !base::is_valid_utf8(*now)) return fail(std::string(base::kInvalidUtf8Stream));
        std::string current = now ? std::string(*now) : std::string("# Inbox\n\n");
        if (current.empty() || current.back() != '\n') current += '\n';
        return current + line;
      });
  if (!written) {
    log::warn(kTriageProcessorLog, "Triage: failed to write task to inbox: {}", written.error().display());
    return;
  }
  log::info(kTriageProcessorLog, "Triage: wrote task to inbox.md: {}", text);
}

}  // namespace

std::string inbox_safe_text(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  bool space = false;
  while (i < text.size() && chars < kInboxTextLimit) {
    const auto c = base::decode_utf8_at(text, i);
    const std::size_t len = c.len == 0 ? 1 : c.len;
    if (base::is_white_space(c.cp)) {
      space = !out.empty();
    } else if (c.cp >= 0x20 && c.cp != 0x7F && !(c.cp >= 0x80 && c.cp < 0xA0) && c.len != 0) {
      if (space) out += ' ', ++chars, space = false;
      if (chars < kInboxTextLimit) out.append(text.substr(i, len)), ++chars;
    }
    i += len;
  }
  return out;
}

std::string triage_prompt(std::string_view text, const std::vector<std::string>& domains, std::string_view model) {
  std::string joined;
  for (std::size_t i = 0; i < domains.size(); ++i) joined += (i ? ", " : "") + domains[i];
  const std::string_view suffix = model.starts_with("qwen3") ? " /no_think" : "";
  return fmt::format(
      "You are a triage assistant analyzing voice memo transcriptions and photo captions.\n\n"
      "IMPORTANT: Most voice memos are casual conversations, reflections, stories, or background audio \u2014 NOT "
      "tasks. Be VERY conservative. Default to is_task: false.\n\n"
      "Text to analyze:\n\"{}\"\n\n"
      "Available life domains: [{}]\n\n"
      "Rules:\n"
      "- is_task: ONLY true if the speaker explicitly states a specific action THEY intend to do, addressed to "
      "themselves as a reminder. Examples of tasks: \"I need to call the dentist tomorrow\", \"Remember to send the "
      "invoice to Rolund\". Examples of NOT tasks: casual mentions (\"we talked about buying groceries\"), children's "
      "speech, conversations between people, health updates, daily reflections, stories, background chatter, AI "
      "instructions, or generic phrases.\n"
      "- extracted_tasks: Array of tasks found. ONLY include tasks that are specific, actionable, and clearly "
      "intentional. Each task must have at least 3 words and describe a concrete action. If no clear tasks, use "
      "empty array [].\n"
      "  - task: Rewrite as a clear, specific action (e.g., \"Send biography to Rolund\"). Never extract single words "
      "or vague phrases.\n"
      "  - urgency: \"now\" = must be done today, \"soon\" = this week, \"someday\" = no deadline. Default to "
      "\"someday\" when unsure.\n"
      "- needs_claude: true only if the text is complex and needs deeper analysis.\n"
      "- life_domains: which domains from the list this relates to.\n\n"
      "When in doubt, set is_task to false and extracted_tasks to []. It is much better to miss a task than to "
      "create a false positive.\n\n"
      "Respond with JSON only.{}",
      text, joined, suffix);
}

json::Value triage_schema() {
  return *json::parse(
      R"({"type":"object","properties":{"is_task":{"type":"boolean"},"needs_claude":{"type":"boolean"},)"
      R"("life_domains":{"type":"array","items":{"type":"string"}},"extracted_tasks":{"type":"array","items":{)"
      R"("type":"object","properties":{"task":{"type":"string"},"urgency":{"type":"string","enum":["now","soon","someday"]}},)"
      R"("required":["task","urgency"]}}},"required":["is_task","needs_claude","life_domains","extracted_tasks"]})");
}

TriageResponse parse_triage_reply(std::string_view text) {
  if (auto whole = codec::read_from_text<TriageResponse>(text)) return *whole;
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open)
    if (auto slice = codec::read_from_text<TriageResponse>(text.substr(open, close - open + 1))) return *slice;
  log::warn(kTriageProcessorLog, "Triage: could not parse LLM response as JSON, treating as non-task: {}", text);
  TriageResponse none;
  none.needs_claude = true;
  none.urgency = "someday";
  return none;
}

std::vector<ExtractedTask> reply_tasks(const TriageResponse& reply) {
  if (!reply.extracted_tasks.empty()) return reply.extracted_tasks;
  if (reply.is_task && !reply.extracted_task.empty())
    return {ExtractedTask{reply.extracted_task, reply.urgency.empty() ? "someday" : reply.urgency}};
  return {};
}

std::string reply_urgency(const TriageResponse& reply) {
  const auto tasks = reply_tasks(reply);
  if (!tasks.empty()) {
    for (const auto& t : tasks)
      if (t.urgency == "now") return "now";
    for (const auto& t : tasks)
      if (t.urgency == "soon") return "soon";
    return "someday";
  }
  return reply.urgency.empty() ? "someday" : reply.urgency;
}

bool task_passes_quality_check(std::string_view task) {
  const std::string_view t = base::trim(task);
  if (t.empty()) return false;
  const std::size_t words = word_count(t);
  if (words < 3) {
    log::debug(kTriageProcessorLog, "Triage filter: rejected task with {} words: {}", words, t);
    return false;
  }
  const std::string l = lower(t);
  for (std::string_view p :
       {"focus solely on", "enter your email", "respond with json", "factual description", "describe this",
        "analyze the", "you are a", "as an ai", "i'm an ai", "please provide", "note:", "important:"})
    if (l.find(p) != std::string::npos) {
      log::debug(kTriageProcessorLog, "Triage filter: rejected AI-like task: {}", t);
      return false;
    }
  if (words == 3)
    for (std::string_view p : {"kaste", "hop", "autos", "nähdään", "papa", "mama", "hej hej", "titta", "kom kom"})
      if (l.find(p) != std::string::npos) {
        log::debug(kTriageProcessorLog, "Triage filter: rejected children's speech: {}", t);
        return false;
      }
  return true;
}

bool is_duplicate_task(std::string_view task, const std::set<std::string>& known) {
  const std::string t = lower(base::trim(task));
  if (known.contains(t)) return true;
  if (t.size() <= 10) return false;
  for (const std::string& k : known)
    if (k.size() > 10 && (k.find(t) != std::string::npos || t.find(k) != std::string::npos)) return true;
  return false;
}

std::set<std::string> known_inbox_tasks(std::string_view inbox) {
  std::set<std::string> known;
  std::size_t pos = 0;
  while (pos < inbox.size()) {
    std::size_t nl = inbox.find('\n', pos);
    if (nl == std::string_view::npos) nl = inbox.size();
    std::string_view line = inbox.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim(line);
    if (!line.starts_with("- [") || line.size() < 6) continue;
    std::string_view rest = line.substr(6);
    if (auto at = rest.find(" (from "); at != std::string_view::npos) rest = rest.substr(0, at);
    rest = base::trim(rest);
    while (rest.ends_with(kRed)) rest.remove_suffix(kRed.size());
    while (rest.ends_with(kYellow)) rest.remove_suffix(kYellow.size());
    known.insert(lower(rest));
  }
  return known;
}

Result<void> triage_asset(const TriageJob& job) {
  const std::string shown = base::display_path(job.note);
  auto text = base::read_bounded(job.note, base::FileKind::note);
  if (!text) return fail(text.error().context("Failed to read asset file"));
  auto parsed = models::read_asset_note(*text);
  if (!parsed) return fail(parsed.error().context("Failed to parse frontmatter"));
  models::AssetFrontmatter fm = std::move(*parsed);
  std::string content;
  if (fm.transcription)
    content = *fm.transcription;
  else if (fm.caption)
    content = *fm.caption;
  if (content.empty()) {
    log::warn(kTriageProcessorLog, "Triage: no text content for {}, marking as done (no task)", shown);
    fm.triage_status = models::TriageStatus::done;
    fm.triage_is_task = false;
    fm.triaged_at = triage_now_utc();
    return rewrite_asset_frontmatter(job.note, fm);
  }
  const std::string prompt = triage_prompt(content, job.domains, job.model);
  log::info(kTriageProcessorLog, "Triage: calling {} for {} ({} chars of text)", job.model,
            base::lossy_utf8(job.note.filename().string()), content.size());
  auto reply = job.client->generate_structured(job.model, prompt, triage_schema());
  if (!reply) {
    log::error(kTriageProcessorLog, "Triage: Ollama generate_structured failed for model '{}': {}", job.model,
               reply.error().display());
    return fail(reply.error().context("Ollama generate_structured failed"));
  }
  log::debug(kTriageProcessorLog, "Triage LLM response: {}", *reply);
  const TriageResponse answer = parse_triage_reply(*reply);
  const std::vector<ExtractedTask> tasks = reply_tasks(answer);
  const bool is_task = answer.is_task && !tasks.empty();
  const std::string urgency = reply_urgency(answer);
  fm.triage_status = models::TriageStatus::done;
  fm.triage_is_task = is_task;
  fm.triage_urgency = urgency;
  fm.triage_needs_claude = answer.needs_claude;
  fm.triaged_at = triage_now_utc();
  if (is_task) fm.triage_extracted_task = codec::to_json_text(tasks);
  if (!answer.life_domains.empty()) {
    std::vector<std::string> domains = fm.life_domains.value_or(std::vector<std::string>{});
    for (const std::string& d : answer.life_domains)
      if (std::find(domains.begin(), domains.end(), d) == domains.end()) domains.push_back(d);
    fm.life_domains = std::move(domains);
    fm.triage_life_domains = answer.life_domains;
  }
  if (auto written = rewrite_asset_frontmatter(job.note, fm); !written) return written;

  // The inbox.
  std::vector<ExtractedTask> kept;
  for (const ExtractedTask& t : tasks)
    if (task_passes_quality_check(t.task)) kept.push_back(t);
  if (kept.size() != tasks.size())
    log::info(kTriageProcessorLog, "Triage: filtered {} of {} extracted tasks (quality check)",
              tasks.size() - kept.size(), tasks.size());
  const std::string date = note_date(fm);
  const fs::path inbox = job.vault_root / "todos" / "inbox.md";
  std::set<std::string> known;
  if (auto current = base::read_bounded(inbox, base::FileKind::note)) known = known_inbox_tasks(*current);
  for (ExtractedTask t : kept) {
    // What the model wrote is filed, and compared, as it can stand on one line.
    t.task = inbox_safe_text(t.task);
    if (is_duplicate_task(t.task, known)) {
      log::info(kTriageProcessorLog, "Triage: skipping duplicate task: {}", t.task);
      continue;
    }
    // This platform has no reminders service: access is never granted.
    if (t.urgency == "now") {
      if (job.auto_reminders)
        log::debug(kTriageProcessorLog, "Triage: Reminders access not granted, skipping reminder creation");
      else
        log::debug(kTriageProcessorLog, "Triage: auto-reminders disabled, skipping reminder for: {}", t.task);
    }
    file_task(inbox, t, date);
  }
  if (job.emitter) {
    json::Object payload;
    payload["file_path"] = json::Value(shown);
    payload["is_task"] = json::Value(is_task);
    payload["urgency"] = json::Value(urgency);
    payload["extracted_tasks"] = codec::to_json_value(tasks);
    payload["task_count"] = json::Value(static_cast<std::uint64_t>(tasks.size()));
    job.emitter->emit("triage-completed", json::Value(std::move(payload)));
  }
  return {};
}

}  // namespace qm::workers
