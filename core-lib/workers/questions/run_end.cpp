#include "core-lib/workers/questions/run_end.h"

#include <algorithm>

#include "codec/yaml_value.h"
#include "base/bounded_read.h"
#include "base/rfc3339.h"
#include "core-lib/vault/question_cards.h"
#include "core-lib/workers/questions/card_delivery.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"

namespace qm::workers::questions {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPickUpWindowSeconds = 120;

std::string quoted_time(std::chrono::system_clock::time_point at) {
  return decisions::yaml_quote(utc_seconds_text(at));
}

}  // namespace

std::size_t mark_run_ended_on_cards(const fs::path& registry, std::string_view session,
                                    std::chrono::system_clock::time_point ended) {
  if (session.empty()) return 0;
  std::size_t marked = 0;
  for (const auto& [card, mtime] : vault::snapshot_question_cards(registry)) {
    (void)mtime;
    auto text = base::read_bounded(card, base::FileKind::note);
    if (!text || text->find("taken_by_run") == std::string::npos) continue;
    const decisions::CardFields fields = decisions::read_card_fields(*text);
    if (fields.taken_by_run != session || fields.run_ended_at) continue;
    (void)set_card_fields(card, {{"run_ended_at", quoted_time(ended)}});
    ++marked;
  }
  return marked;
}

std::vector<PickedUpAnswer> answers_picked_up_at_run_end(const fs::path& questions, std::string_view run,
                                                         std::chrono::system_clock::time_point now) {
  std::vector<PickedUpAnswer> out;
  if (run.empty()) return out;
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return out;
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() != ".md") continue;
    auto text = base::read_bounded(it->path(), base::FileKind::note);
    if (!text) continue;
    decisions::CardFields card = decisions::read_card_fields(*text);
    if (card.status != "answered" || card.picked_up_by != run) continue;
    // A card the round wrote itself is not shown to it as the person's.
    if (!answered_by_the_person(it->path(), *text)) continue;
    if (card.seen_at_completion) continue;
    auto picked = base::parse_rfc3339(card.picked_up_at.value_or(""));
    if (!picked || now_s - picked->seconds > kPickUpWindowSeconds) continue;
    out.push_back({it->path(), std::move(card.slug).value_or(""), std::move(card.question).value_or(""),
                   std::move(card.answer).value_or("")});
  }
  std::sort(out.begin(), out.end(), [](const PickedUpAnswer& a, const PickedUpAnswer& b) { return a.slug < b.slug; });
  return out;
}

std::optional<std::string> run_end_answer_notice(const std::vector<PickedUpAnswer>& answers,
                                                 std::chrono::system_clock::time_point now) {
  if (answers.empty()) return std::nullopt;
  const std::string stamp = quoted_time(now);
  std::string messages;
  for (const PickedUpAnswer& a : answers) {
    (void)set_card_fields(a.card, {{"seen_at_completion", stamp}});
    codec::yaml::Value fm = codec::yaml::Value{};
    fm.kind = codec::yaml::Value::Kind::Mapping;
    fm.entries.emplace_back(codec::yaml::Value::string("question"), codec::yaml::Value::string(a.question));
    fm.entries.emplace_back(codec::yaml::Value::string("answer"), codec::yaml::Value::string(a.answer));
    if (!messages.empty()) messages += "\n\n";
    messages += vault::answer_delivery_message(fm);
  }
  return "Not ended: an answer arrived in this session while you were finishing, and it may not have reached you. Act "
         "on it now, then end the run again. If you already acted on it, just end the run again.\n\n" +
         messages;
}

}  // namespace qm::workers::questions
