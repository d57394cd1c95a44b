#include "core-lib/services/vault/builtin_skills.h"

#include <fmt/core.h>

#include <array>
#include <system_error>

#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuiltinSkillsLog = "quillmoor::services::vault_service";

// Growth skill folders of earlier versions; removed when the system put them
// there (their source names the growth package), kept when they are the
// person's.
constexpr std::array<std::string_view, 13> kSupersededSkills = {
    "map-scan", "map-research", "map-find", "map-orient", "map-engineer",    "map-draft",          "map-crm",
    "map-book", "map-search",   "map-laws", "map-plan",   "lwf-sales-craft", "lwf-marketing-craft"};

std::string source_of(std::string_view package, std::string_view version) {
  return fmt::format("{}/{}@{}", kSkillSourceOrganisation, package, version);
}
std::string prefix_of(std::string_view package) { return fmt::format("{}/{}@", kSkillSourceOrganisation, package); }

std::string skill_md(std::string_view name, std::string_view description, std::string_view source,
                     std::string_view body, std::string_view extra_front_matter = {}) {
  // A description holds ": " often; a plain YAML value may not.
  return fmt::format("---\nname: {}\ndescription: {}\n{}source: {}\n---\n\n{}", name, decisions::yaml_text(description),
                     extra_front_matter, source, body);
}

std::vector<BuiltinSkill> make_general_skills() {
  std::vector<BuiltinSkill> skills;
  skills.push_back(BuiltinSkill{
      .name = "bug-report",
      .skill_md = skill_md(
          "bug-report",
          "Submit a bug report about the app through the local daemon. Use only after the person explicitly asks "
          "to report a problem, or accepts your offer to.",
          source_of("quillmoor", "0.11.0"),
          "# Bug report\n\n"
          "Only report a bug when the person asked for it or said yes to your offer. Never send one on your own.\n\n"
          "1. Ask the person what they expected and what happened instead, in their words.\n"
          "2. Gather the facts without secrets: `{{APP_CLI}} app status` and the last lines of the daemon's log.\n"
          "   Leave out tokens, passwords, message contents and file contents.\n"
          "3. Show the person the report you are about to send, and send it only after they approve it:\n"
          "   `{{APP_CLI}} tool submit_bug_report title=\"...\" body=\"...\"`.\n"
          "4. Tell the person the reference the command answers.\n"),
      .expected_source = source_of("quillmoor", "0.11.0"),
      .references = {}});
  skills.push_back(BuiltinSkill{
      .name = "browser-automation",
      .skill_md = skill_md(
          "browser-automation",
          "Drive the one shared, visible browser with its persistent profile from the shell through the "
          "browser-automation program: open pages, read them, fill forms, download files. One tab per session.",
          source_of("browser-automation", "0.7.3"),
          "# Browser automation\n\n"
          "The person's browser runs once, visible, with their signed-in profile. Every session drives its own "
          "tab through the `browser-automation` command-line program; never close tabs you did not open.\n\n"
          "- `browser-automation open <url>` opens your tab and prints its id.\n"
          "- `browser-automation read <tab>` prints the page as text; `browser-automation shot <tab>` saves a "
          "screenshot.\n"
          "- `browser-automation click|type|select <tab> <selector> [text]` act on the page.\n"
          "- Downloads land in `~/.browser-automation/downloads/`.\n\n"
          "Before you type into a form that sends something, show the person what will be sent and wait for "
          "their approval. See `references/` for forms, recipes for common pages, the renderer's health and "
          "notes for Windows.\n",
          "allowed-tools: Bash(browser-automation:*), PowerShell(browser-automation:*)\n"),
      .expected_source = prefix_of("browser-automation"),
      .references = {
          {"references/contributing.md",
           "# Contributing a page recipe\n\nWhen a site needs steps that are not obvious, write them down as a "
           "recipe in `page-recipes.md`: the page, the selectors that worked, and what to check afterwards.\n"},
          {"references/input-and-forms.md",
           "# Input and forms\n\n- Click a field before typing into it; wait for the page to settle after each "
           "submit.\n- Select boxes take the option's visible text.\n- Never submit a form that sends a message, "
           "pays or books without the person's approval of exactly that submission.\n"},
          {"references/page-recipes.md",
           "# Page recipes\n\nShort, tested sequences for pages that need them. Each recipe names the page, the "
           "steps, and how to tell it worked.\n"},
          {"references/renderer-health.md",
           "# Renderer health\n\nWhen a page stops answering, take a screenshot first. A frozen tab is closed and "
           "reopened; a crashed browser is restarted with `browser-automation restart`, which keeps the profile.\n"},
          {"references/windows.md",
           "# Windows\n\nOn Windows run the same commands from PowerShell. Paths use backslashes; the downloads "
           "folder is `%USERPROFILE%\\.browser-automation\\downloads`.\n"},
      }});
  BuiltinSkill studio{
      .name = "content-studio",
      .skill_md = skill_md(
          "content-studio",
          "Make anything meant for many people to read, watch or hear (posts, pages, videos, images, narration), "
          "starting from a short brief.",
          source_of("content-studio", "0.2.0"),
          "# Content studio\n\n"
          "Start every piece from a brief (`references/brief.md`): who it is for, what they should do after, "
          "where it runs. Then write the copy, choose or generate the stills, the video and the voice, and put the "
          "piece up for review. Nothing is published without the person's approval.\n\n"
          "The references cover each step; the scripts under `scripts/` render frames, sweep voices, cap audio "
          "generation and add up spending.\n"),
      .expected_source = prefix_of("content-studio"),
      .references = {}};
  constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kStudioReferences = {{
      {"audio", "Music and sound: keep levels even, licences recorded in costs-and-licences.md."},
      {"brief", "The brief: audience, the one thing they should do after, channel, length, deadline."},
      {"channels", "Each channel's formats and limits: sizes, lengths and what the audience expects there."},
      {"copy", "Writing the copy: the person's own words first, short sentences, one idea per piece."},
      {"costs-and-licences", "Record what every asset cost and under which licence it may be used."},
      {"generation", "Generating images, video and voice: prompts, seeds and the settings that worked."},
      {"real-people", "Real people appear only with their consent, recorded before the piece is made."},
      {"review", "The review card: what the person sees before anything is published."},
      {"search", "Finding existing material before making new: the vault first, then licensed libraries."},
      {"stills", "Still images: framing, text on images, export sizes."},
      {"tools", "The programs the studio uses and how to call them from the shell."},
      {"video", "Video: cuts, captions always on, the first three seconds carry the point."},
      {"voice", "Narration: the chosen voice, pace, and how to re-record one line."},
  }};
  for (const auto& [name, line] : kStudioReferences) {
    std::string title(name);
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
    for (char& c : title)
      if (c == '-') c = ' ';
    studio.references.push_back({fmt::format("references/{}.md", name), fmt::format("# {}\n\n{}\n", title, line)});
  }
  studio.references.push_back(
      {"scripts/ace_capped.py",
       "#!/usr/bin/env python3\n\"\"\"Runs an audio generation with a cap on its length and cost.\"\"\"\n"
       "import sys\n\nMAX_SECONDS = 120\n\n"
       "def main(argv):\n    seconds = int(argv[1]) if len(argv) > 1 else 30\n"
       "    print(min(seconds, MAX_SECONDS))\n    return 0\n\n"
       "if __name__ == \"__main__\":\n    sys.exit(main(sys.argv))\n"});
  studio.references.push_back(
      {"scripts/render-frames.sh",
       "#!/bin/sh\n# Renders the frames of a video into PNG files: render-frames.sh <video> <out-folder>\n"
       "set -eu\nmkdir -p \"$2\"\nffmpeg -loglevel error -i \"$1\" \"$2/frame-%04d.png\"\n"});
  studio.references.push_back({"scripts/spend.mjs",
                               "// Adds up the costs recorded in a studio's log: node spend.mjs <log.jsonl>\n"
                               "import { readFileSync } from 'node:fs';\n"
                               "const lines = readFileSync(process.argv[2], 'utf8').split('\\n').filter(Boolean);\n"
                               "const total = lines.map((l) => JSON.parse(l).cost || 0).reduce((a, b) => a + b, 0);\n"
                               "console.log(total.toFixed(2));\n"});
  studio.references.push_back(
      {"scripts/voice-sweep.sh",
       "#!/bin/sh\n# Speaks one line in each voice given, for the person to choose: voice-sweep.sh \"line\" v1 v2\n"
       "set -eu\nline=$1; shift\nfor voice in \"$@\"; do espeak-ng -v \"$voice\" -w \"sweep-$voice.wav\" \"$line\"; "
       "done\n"});
  skills.push_back(std::move(studio));
  return skills;
}

struct GrowthSkillText {
  std::string_view name;
  std::string_view description;
  std::string_view body;
};

constexpr std::array<GrowthSkillText, 15> kGrowthSkills = {{
    {"growth-sales-craft",
     "Standing background for every growth skill: what an experienced salesperson does, for customers, partners "
     "and investors.",
     "Listen first, write down what the other side said in their words, and always leave a next step with a "
     "date and an owner. Customers, partners and investors are all parties on a ring. The record formats of the "
     "maps are in `references/records.md`. Follow `growth-laws` always."},
    {"growth-marketing-craft",
     "Standing background for anything written for many people at once, starting from the person's own words.",
     "Start from the person's own words about their product, keep one idea per piece, and say who it is for. "
     "Follow `growth-laws`; pieces are made with `growth-studio`."},
    {"growth-studio",
     "The content studio's part in the app: where a studio lives, which map and bet a piece serves, the review "
     "card.",
     "A studio lives under the map's folder (home, queue, charter, log). Every piece names the map and the bet "
     "it serves and goes to the person as a review card before it is published."},
    {"growth-round",
     "Build or refresh a product's map from the last 90 days of what happened, one cited party file per person "
     "or organisation.",
     "Read what happened in the last 90 days (mail, calendar, messages, call transcripts, repository events, "
     "analytics, ads, reviews), only from sources the person allowed. Write one party file per person or "
     "organisation under `Notes/lurewell/who/`, each placement on its ring citing where it came from. Then run "
     "`growth-orient`."},
    {"growth-research", "The dossier for a person or organisation on a map, from public sources and company registers.",
     "Use public sources and company registers only. Every fact cites its source; what you could not find is "
     "written as unknown."},
    {"growth-find", "The next parties worth bringing closer, written as ring-0 parties; contacts nobody.",
     "Find parties that fit the map's best existing relations and write them as ring-0 parties with the reason "
     "and the source. Never contact anyone."},
    {"growth-orient", "The orientation board for a map turned into question cards and suggested next nodes.",
     "Read the map's orientation board (past and future), ask the person what only they know as question cards, "
     "and suggest the next nodes."},
    {"growth-engineer",
     "Changes to the product's own source code that help it grow, as a branch and pull request for review.",
     "Work on a new branch, keep changes small, and hand them to the person as a pull request or a patch. Never "
     "merge or deploy yourself."},
    {"growth-draft",
     "Drafts of follow-ups, first touches, replies, thank-yous, listings, posts and pages for the person to "
     "approve, edit or drop.",
     "Write drafts in the person's voice and put each on a card. Nothing is sent until the person approved that "
     "exact draft."},
    {"growth-crm",
     "Reading the pipeline out of the person's CRM through their own signed-in browser, writing back only what "
     "was approved.",
     "Use `browser-automation` with the person's own session. Read the pipeline; write back only what the person "
     "approved on a card. The CRM stays the source of truth."},
    {"growth-book",
     "Booking a meeting from the person's own calendar, the invite sent only after approval of that exact "
     "invite.",
     "Find free times in the person's calendar, propose them on a card, and send the invite only after the "
     "person approved that exact invite."},
    {"growth-search",
     "Getting the product found where its customers search: search engines, AI answer engines, app stores, maps, "
     "video.",
     "Measure where the product shows up today, then propose changes the person approves before they go out."},
    {"growth-laws",
     "The rules every growth skill follows: sources and unknowns, approval, no contact after a no, privacy, every "
     "question a card.",
     "1. Every fact cites its source; unknowns stay unknown.\n2. Nothing goes to anyone without approval of that "
     "exact message.\n3. After a no, no further contact.\n4. Private material stays on this computer.\n5. Every "
     "question to the person is a card in the app."},
    {"growth-plan", "A map's plan before any move: measured baseline, research, strategy.",
     "Measure the baseline, research the field with `growth-research`, then write the strategy the person "
     "approves before any move."},
    {"growth-audience", "A creator strategy for the person's own feed.",
     "Work out what the person can say that others cannot, a steady rhythm they can keep, and the pieces that "
     "serve it. Pieces go through `growth-studio`."},
}};

constexpr std::string_view kRecordsReference =
    "# Records of the growth maps\n\n"
    "Maps live under `Notes/lurewell/maps/<map>/map.md`; parties under `Notes/lurewell/who/<slug>.md`, each with "
    "front matter naming its ring (0 never heard of you .. 5 recommends you) and the sources of its placement.\n\n"
    "Read and change them through the app's tools: `{{APP_CLI}} tool <name> key=value ...`, for example "
    "`{{APP_CLI}} tool map_status map=<map>`.\n";

std::vector<BuiltinSkill> make_growth_skills() {
  std::vector<BuiltinSkill> skills;
  for (const GrowthSkillText& text : kGrowthSkills) {
    BuiltinSkill skill{.name = text.name,
                       .skill_md = skill_md(text.name, text.description, source_of("lurewell", "0.1.0"),
                                            fmt::format("# {}\n\n{}\n", text.name, text.body)),
                       .expected_source = prefix_of("lurewell"),
                       .references = {}};
    if (text.name == "growth-sales-craft")
      skill.references.push_back({"references/records.md", std::string(kRecordsReference)});
    skills.push_back(std::move(skill));
  }
  return skills;
}

Result<void> install_all(const fs::path& data_folder, const std::vector<BuiltinSkill>& skills) {
  for (const BuiltinSkill& skill : skills) {
    if (auto r = install_skill(data_folder, skill.name, skill.skill_md, skill.expected_source, skill.references); !r) {
      return r;
    }
  }
  return {};
}

}  // namespace

const std::vector<BuiltinSkill>& general_skills() {
  static const std::vector<BuiltinSkill> skills = make_general_skills();
  return skills;
}

const std::vector<BuiltinSkill>& growth_skills() {
  static const std::vector<BuiltinSkill> skills = make_growth_skills();
  return skills;
}

Result<void> install_general_skills(const fs::path& data_folder) { return install_all(data_folder, general_skills()); }

Result<void> install_growth_skills(const fs::path& data_folder) {
  const std::string marker = "source: " + prefix_of("lurewell");
  for (std::string_view name : kSupersededSkills) {
    const fs::path folder = data_folder / ".claude" / "skills" / name;
    Result<std::string> text = base::read_bounded(folder / "SKILL.md", base::FileKind::note);
    if (!text || text->find(marker) == std::string::npos) continue;
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) {
      log::warn(kBuiltinSkillsLog, "could not remove the renamed skill {}: {}", base::display_path(folder),
                Error::from_errno(ec.value()).display());
    }
  }
  if (auto r = install_all(data_folder, growth_skills()); !r) return r;
  if (auto r = base::create_folders(data_folder / "Notes" / "lurewell" / "maps"); !r) {
    return fail(std::move(r.error()).context("Failed to create Notes/lurewell/maps"));
  }
  if (auto r = base::create_folders(data_folder / "Notes" / "lurewell" / "who"); !r) {
    return fail(std::move(r.error()).context("Failed to create Notes/lurewell/who"));
  }
  return {};
}

}  // namespace qm::services
