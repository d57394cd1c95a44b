#include "core-lib/services/vault/skill_seeds.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text.h"

namespace qm::services {

namespace {

constexpr std::string_view kCallingTheApp =
    "**Calling the app.** Each of the app's tools named below (`ask_question` and the rest) is a command, not an MCP "
    "tool: run `{{APP_CLI}} tool <name> key=value \xe2\x80\xa6`. For anything with prose in it (a question, a note, a "
    "letter), first write the arguments as one JSON object to `.tmp/args-<session>.json` with the Write tool, then "
    "run `{{APP_CLI}} tool <name> '@.tmp/args-<session>.json'` (the quotes matter on Windows, where PowerShell reads "
    "a bare `@` as splatting). `<session>` is this session's own name (in a round, the session name its prompt gives; "
    "outside one, this tab's name, or a short word you pick once and keep), because several sessions share the "
    "vault's `.tmp/` and a shared file is overwritten between your Write and your run. Never put JSON, a heredoc or a "
    "`$` on the command line: the shell check refuses those even though this command is allowed. `{{APP_CLI}} tool "
    "help <name>` prints what a tool does and its arguments; `{{APP_CLI}} tool` lists them all. A refusal prints on "
    "stderr and exits non-zero: read it and act on it. Put this same paragraph in the skill you create, so it can "
    "call them too.";

struct LongSeed {
  std::string_view id, title, schedule, tier, description;
  std::array<std::string_view, 4> steps;
  std::string_view questions;  // the Step 2 questions, ";"-separated
};

constexpr std::array<LongSeed, 10> kLongSeeds = {{
    {"ask-anything",
     "Ask your life anything",
     "manual",
     "standard",
     "A natural-language query skill \xe2\x80\x94 ask questions about your own photos, voice memos, people, places, "
     "and "
     "timeline, and get grounded answers with citations.",
     {"Understand the archive shape", "Interactive design (keep this one short)", "Write `SKILL.md`",
      "Test with real questions"},
     "Language;Citation style;Privacy / omissions;Scope defaults;Confidence posture;Examples of what they'd ask"},
    {"biography",
     "Biography writing",
     "manual",
     "high",
     "Write a narrative biography of anyone \xe2\x80\x94 yourself, a parent, a grandparent \xe2\x80\x94 from voice "
     "memos, interviews, photos, and family records already in your archive.",
     {"Understand the archive and potential subjects", "Interactive design", "Write `SKILL.md`", "First-run test"},
     "Subject;Scope and length;Language;Primary sources \xe2\x80\x94 what's available;Secondary sources;Structure "
     "preference;Tone;Gaps policy"},
    {"career-strategy",
     "Career strategy",
     "quarterly",
     "high",
     "Structured deliberation on your career and business direction \xe2\x80\x94 honest competitive analysis, "
     "explicit constraints, and decisions documented over time.",
     {"Understand their current working life", "Interactive design", "Write `SKILL.md`", "Run a short strategy review"},
     "Shape of work;Constraints (hard filters);Framework preference;Existing strategy docs;Competitive landscape;"
     "Evidence sources;Cadence;Decision tracking"},
    {"health-tracking",
     "Health tracking",
     "monthly",
     "standard",
     "A personal health companion that tracks the dimensions of health that matter to you \xe2\x80\x94 exercise, lab "
     "values, appointments, sleep, mental health \xe2\x80\x94 without assuming any particular system.",
     {"See what health data the archive already has", "Interactive design (tread carefully)", "Write `SKILL.md`",
      "Run a check-in together"},
     "What dimensions to track;Goals style;Data sources per dimension;Clinic / portal context;Family coverage;"
     "Sensitive topics;Cadence;Family history"},
    {"journaling",
     "Daily journaling",
     "daily",
     "standard",
     "A journaling skill that meets you where you already write \xe2\x80\x94 voice, text, or mixed \xe2\x80\x94 and "
     "builds a continuous narrative from your existing entries and captures.",
     {"Learn their existing writing practice", "Interactive design", "Write `SKILL.md`", "Write today together"},
     "Current practice and friction;Where entries live;What the skill should pull into today's entry;Prompt style;"
     "Voice-first or text-first;Language;Privacy;Streak and motivation"},
    {"memoir",
     "Memoir \xe2\x80\x94 your own story",
     "manual",
     "high",
     "Write your own life story across years or decades \xe2\x80\x94 voice memos become chapters, photos become "
     "scenes, and interview sessions fill the gaps.",
     {"Survey the raw material", "Interactive design", "Write `SKILL.md`", "Write one scene together"},
     "Scope;Audience;Language;Structure;Sources to use;Voice;What's off-limits;Cadence of work"},
    {"parenting-log",
     "Parenting log",
     "weekly",
     "standard",
     "A log of what's happening with the kids \xe2\x80\x94 milestones, funny things they said, logistics, school "
     "events, and a running record you'll be grateful for later.",
     {"Learn the family", "Interactive design", "Write `SKILL.md`", "Start the log together"},
     "Which kids;What to log;Languages;File structure;School/daycare system;Data sources per entry;Cadence;Privacy "
     "and audience;Exclusions"},
    {"people-keeping",
     "Keeping in touch with people",
     "monthly",
     "standard",
     "A relationship-health skill \xe2\x80\x94 tracks when you last saw or spoke with the people you care about, "
     "surfaces drift, and suggests small, realistic reconnection moves.",
     {"Map their social graph from the archive", "Interactive design", "Write `SKILL.md`",
      "Run a drift check together"},
     "Who matters to you;Who's explicitly out;Categories;Expected cadence per category;Signals of contact;Reconnect "
     "style;What reconnects mean;Log file"},
    {"reflection",
     "Periodic reflection",
     "monthly",
     "standard",
     "Structured reflection at the cadence you actually keep \xe2\x80\x94 weekly, monthly, quarterly, or annual "
     "\xe2\x80\x94 with longitudinal pattern recognition across your own past entries.",
     {"Learn what this person reflects on", "Interactive design", "Write `SKILL.md`", "Run one reflection together"},
     "Reflection cadence;Existing reflection archive;Themes to surface;Longitudinal patterns;Data sources to pull;"
     "Language and tone;Output format;Privacy"},
    {"weekly-orientation",
     "Weekly orientation board",
     "weekly",
     "standard",
     "A living board that refreshes weekly from calendars, voice memos, todos, and your own data sources \xe2\x80\x94 "
     "tuned to your actual time horizons and life cadence.",
     {"Understand who you're designing for", "Ask the user the few questions that actually matter",
      "Design and write `SKILL.md`", "Run it once, together"},
     "Time horizons;What to include from external sources;Data already in Quillmoor;Language;Cadence;Output "
     "location;Integration with existing skills;Tone"},
}};

std::string long_seed_text(const LongSeed& s) {
  std::string questions;
  int n = 0;
  std::string_view rest = s.questions;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    questions += fmt::format("{}. **{}.** Ask, and offer a sensible default.\n", ++n, rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  questions += fmt::format(
      "{}. **Skill-relevance tagging (`interested_in`).** Draft, with the user, a short text that tells the utility "
      "round which new assets to tag with `relevant_to_skills: [{}]`.\n",
      ++n, s.id);
  const std::string_view saved =
      s.id == "weekly-orientation" ? "The skill file will be saved at" : "The skill will be saved at";
  return fmt::format(
      "---\nid: {0}\ntitle: {1}\ndescription: {2}\nsuggested_schedule: {3}\ninference_tier: {4}\nseed_version: "
      "\"0.10.0\"\nbrand: quillmoor\n---\n\n"
      "You are helping the user create a skill for Quillmoor.\n\n{5}\n\n"
      "The skill: {2} {6} `~/Quillmoor/.claude/skills/{0}/SKILL.md`.\n\n"
      "## Step 1 \xe2\x80\x94 {7}\n\nSurvey the archive with the app's tools (`get_stats`, `list_identities`, "
      "`list_people_entities`, `list_places_entities`, `search_transcriptions`, `list_recent_items`) and read the "
      "notes they point to. Say briefly what you found.\n\n"
      "## Step 2 \xe2\x80\x94 {8}\n\nAsk one question at a time:\n\n{9}\n"
      "## Step 3 \xe2\x80\x94 {10}\n\nWrite the skill with this front matter, in this order: `name` ({0}), "
      "`description` (written for this person, with trigger phrases in their languages), `user-invocable: true`, "
      "`allowed-tools` (ending with `Bash({{{{APP_CLI}}}} tool:*)`), `argument-hint`, `seed_version: \"0.10.0\"`, "
      "`brand: quillmoor`, and `interested_in` (a block text). Then the instructions the interview settled.\n\n"
      "## Step 4 \xe2\x80\x94 {11}\n\nRun the new skill once with the user and change what they ask you to.\n\n"
      "## Notes on quality\n\nCite the notes every claim comes from. Say what you do not know.\n",
      s.id, s.title, s.description, s.schedule, s.tier, kCallingTheApp, saved, s.steps[0], s.steps[1], questions,
      s.steps[2], s.steps[3]);
}

std::string money_seed_text(std::string_view id, std::string_view title, std::string_view description,
                            std::string_view version, std::string_view brand, int sort_order, bool calling,
                            std::string_view brief) {
  return fmt::format(
      "---\nid: {}\ntitle: {}\ndescription: {}\nsuggested_schedule: {}\ninference_tier: {}\nseed_version: \"{}\"\n"
      "brand: {}\nsort_order: {}\n---\n\nYou are helping the user create a skill for Fennick.AI.\n\n{}{}\n",
      id, title, description, id == "portfolio-review" ? "quarterly" : "monthly",
      id == "spending-check" ? "standard" : "high", version, brand, sort_order,
      calling ? std::string(kCallingTheApp) + "\n\n" : std::string(), brief);
}

std::vector<std::pair<std::string, std::string>> make_catalogue() {
  std::vector<std::pair<std::string, std::string>> out;
  auto add_long = [&](std::string_view id) {
    for (const LongSeed& s : kLongSeeds)
      if (s.id == id) out.emplace_back(fmt::format("{}.md", id), long_seed_text(s));
  };
  for (std::string_view id :
       {"ask-anything", "biography", "career-strategy", "health-tracking", "journaling", "memoir"}) {
    add_long(id);
  }
  out.emplace_back(
      "monthly-bookkeeping.md",
      money_seed_text("monthly-bookkeeping", "Monthly bookkeeping prep",
                      "Pull together the month's receipts, invoices, and bank movements into a single bundle you can "
                      "hand to your accountant \xe2\x80\x94 without doing the categorisation yourself.",
                      "0.3.0", "fennickai,quillmoor", 10, true,
                      "Write `.claude/skills/monthly-bookkeeping/SKILL.md`: a skill that picks the period to close "
                      "when it runs, inventories receipts, invoices, voice notes, time logs and bank statements, asks "
                      "every clarification through `ask_question` when unattended (one focused question per "
                      "low-confidence item, with the receipt images in `related_assets`), and writes an accountant "
                      "bundle under `Notes/bookkeeping/{period}/` (`index.md`, copied receipts, transcripts, "
                      "statements) with `accountant-email-draft.md`, and feedback in `Notes/bookkeeping/feedback.md`. "
                      "The built-in `period-close` skill already does this; say so first."));
  add_long("parenting-log");
  add_long("people-keeping");
  out.emplace_back(
      "portfolio-review.md",
      money_seed_text("portfolio-review", "Financial portfolio review",
                      "Quarterly check on assets and obligations \xe2\x80\x94 investments, savings, debts, recurring "
                      "income \xe2\x80\x94 drafted from your existing statements so you can see your full position in "
                      "one place.",
                      "0.2.0", "quillmoor", 30, false,
                      "Brief a quarterly review of the user's assets and obligations outside the business, from "
                      "statements they drop into a folder: a snapshot `Notes/portfolio/{YYYY-Q}/snapshot.md` for the "
                      "next run and a report `Notes/portfolio/{YYYY-Q}/review.md`."));
  add_long("reflection");
  out.emplace_back(
      "spending-check.md",
      money_seed_text("spending-check", "Spending check",
                      "A monthly view of where your money's going \xe2\x80\x94 by category, by vendor, against your "
                      "own history \xe2\x80\x94 so you notice the slow leaks before your accountant does.",
                      "0.2.0", "quillmoor", 20, false,
                      "Write `.claude/skills/spending-check/SKILL.md`: a monthly spending view by category and by "
                      "vendor against the trailing six-month median, flags for drift of 30% or more, inflows beside "
                      "outflows, and a one-line summary."));
  add_long("weekly-orientation");
  return out;
}

std::int64_t rank_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 100;
  return value;
}

}  // namespace

std::optional<Seed> parse_skill_seed(std::string_view text) {
  const std::size_t first = text.find("---");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find("---", first + 3);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view front = text.substr(first + 3, second - first - 3);
  std::optional<std::string> id, title, description, sort_order, brand;
  while (!front.empty()) {
    const std::size_t eol = front.find('\n');
    std::string_view line = front.substr(0, eol);
    front = eol == std::string_view::npos ? std::string_view() : front.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = base::trim(line.substr(0, colon));
    std::string_view value = base::trim(line.substr(colon + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (key == "id")
      id = value;
    else if (key == "title")
      title = value;
    else if (key == "description")
      description = value;
    else if (key == "sort_order")
      sort_order = value;
    else if (key == "brand")
      brand = value;
  }
  if (!id || !title || !description) return std::nullopt;
  Seed seed{.id = *id,
            .title = *title,
            .description = *description,
            .sort_order = sort_order ? rank_of(*sort_order) : 100,
            .brands = {},
            .body = std::string(base::trim(text.substr(second + 3)))};
  if (brand) {
    std::string_view rest = *brand;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = base::trim(rest.substr(0, comma));
      if (!piece.empty()) seed.brands.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return seed;
}

const std::vector<std::pair<std::string, std::string>>& skill_seed_catalogue() {
  static const std::vector<std::pair<std::string, std::string>> catalogue = make_catalogue();
  return catalogue;
}

std::vector<Seed> list_skill_seeds(std::string_view brand) {
  std::vector<Seed> seeds;
  for (const auto& [file, text] : skill_seed_catalogue()) {
    std::optional<Seed> seed = parse_skill_seed(text);
    if (!seed) continue;
    if (seed->brands.empty() || std::ranges::find(seed->brands, brand) != seed->brands.end()) {
      seeds.push_back(std::move(*seed));
    }
  }
  std::ranges::stable_sort(seeds, [](const Seed& a, const Seed& b) {
    return a.sort_order != b.sort_order ? a.sort_order < b.sort_order : a.title < b.title;
  });
  return seeds;
}

std::string skill_seed_prompt(std::string_view relative_path) {
  return fmt::format("Read {} and do what it says.", relative_path);
}

}  // namespace qm::services
