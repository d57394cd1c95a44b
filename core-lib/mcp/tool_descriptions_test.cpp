// The tool descriptions agents read, against the texts they must be: the
// whole text where it is fixed, the rules kept where only the rules are.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core-lib/mcp/handlers/tool_server.h"
#include "core-lib/mcp/tool_table.h"

namespace qm::mcp {
namespace {

struct Text {
  std::string_view name;
  std::string_view text;
};

// Whole descriptions, byte for byte.
const std::vector<Text> kWholeTexts = {
    {"answer_question",
     "Answer a previously-asked question. Sets status=answered, records the answer text + answered_at "
     "timestamp, and appends the answer to the file body. Use the slug returned by ask_question or "
     "list_open_questions."},
    {"archive_map",
     "Lurewell / Tallyfern: stop tracking a brand or product, when the person asks for it: moves "
     "Notes/lurewell/maps/<map>/ whole to Notes/lurewell/archived-maps/<map>/, so no screen, round or "
     "card count reads it, and nothing in it is deleted. `restore: true` brings an archived map back. "
     "Refuses for an unknown map and for the vault's last map (add the next one first). After "
     "archiving, write nothing more under that map's folder: a write would make it again. Without "
     "`map`, lists the archived maps."},
    {"create_map",
     "Lurewell / Tallyfern: create a new, empty map for one product, brand or service: "
     "Notes/lurewell/maps/<slug>/map.md (`record: map` and its name; no last_scan, so the next growth "
     "round for it draws it for the first time) and one open ask in its asks/ carrying `site` and "
     "`about`, which that round answers first. Use it when a session needs its own map, or the person "
     "asks to track a new brand or product (only `name` is needed). Refuses when the map already "
     "exists or was archived (it names the folder), when the name is empty, or in a vault that keeps "
     "no maps. Returns the slug, folder and next step: start its round with `tool trigger_dreamer "
     "cadence=growth-round map=<slug>`."},
    {"create_studio",
     "Lurewell, Tallyfern and Quillmoor: the vault's studios, long-running sessions with a remit "
     "(content, memories, analytics, product) that any round briefs. Without `name`, lists them with "
     "their queues. With `name` and `purpose`, makes a new one in the brand's studios/ folder "
     "(Notes/lurewell/studios/<name>/, Notes/quillmoor/studios/<name>/) with CHARTER.md (what it is "
     "for, owns and never touches, and its budget, none until the person sets one), queue/, "
     "lessons.md and log.md. A studio sends and spends nothing by being made: a growth round makes a "
     "content studio itself when a piece of content needs one and the vault has none; any other "
     "studio is made when the person said yes to it (a card)."},
    {"dismiss_question",
     "Dismiss a question without answering (e.g. it turned out not to be a real ambiguity, or is "
     "stale). Sets status=dismissed. Optional reason is appended to the body."},
    {"explore_path",
     "Explore a filesystem path breadth-first. Shows directory tree structure to the specified depth "
     "(default 2 levels). For files: size, mtime, extension. For directories: lists children and "
     "grandchildren so you can see the tree shape. Use iteratively: explore top-level, then drill "
     "into interesting subdirectories. Set compute_sizes=true to get recursive directory sizes "
     "(slower). max_tokens controls how many entries are listed before truncation (default 4000). "
     "Refuses the person's private folders (Documents, Desktop, Downloads, iCloud Drive, "
     "Photos/Mail/Messages data) unless set up as a source; a session the app started is limited to "
     "the vault, the app's logs and configured sources. Results are cached \u2014 paginate with "
     "offset= without rescanning. The response includes a file= path you can Read directly for the "
     "full output."},
    {"find_vault_files",
     "Find files anywhere under the vault by filename glob and/or path substring, recursively and "
     "with NO depth limit. Returns path, size and modified time, newest first. This is the `find "
     "<vault> -name '*.md'` / `-path '*/voice/*'` case, which `explore_path` cannot express \u2014 "
     "that tool walks a directory TREE to a fixed depth, which answers 'what is in here' rather than "
     "'where are all the X'. Use explore_path to understand structure; use this to locate files. "
     "Prefer both over shelling out: they need no shell, so they work where Bash is gated "
     "(local-model backends, where permission-mode auto cannot classify shell commands)."},
    {"get_asset",
     "Search for a specific asset by file path substring or transcription content. Returns full row "
     "data as JSON."},
    {"get_config",
     "Read the current Quillmoor app configuration. Shows all settings including paths, model config, "
     "and feature flags."},
    {"get_pending_items",
     "List items with pending or incomplete processing. Shows items where status, visual_status, or "
     "audio_status indicates work remaining. First opens the app in the background if it is not "
     "running and checks Apple Voice Memos."},
    {"get_stats",
     "Get summary statistics of the registry index: counts by item type, processing status, and "
     "account."},
    {"list_open_questions",
     "List questions by status (default: open). Returns slug, question text, status, asked/answered "
     "timestamps, and file path. Use this at the start of a utility/dreamer run so you can apply "
     "user-answered questions before doing new work."},
    {"list_recent_items",
     "List items added or modified recently. Returns items sorted by file modification time. First "
     "makes the library current: opens the app in the background if it is not running, and checks "
     "Apple Voice Memos for new recordings (new ones arrive as pending transcriptions)."},
    {"lwf_map",
     "Lurewell: the map as the app draws it, computed from the records under Notes/lurewell/ (spec: "
     "the records spec, v0). Returns each party's ring WITH the event and citation that placed it, "
     "the count per sector x ring (exact / at_least / unknown: unknown is never 0), what moved in the "
     "last past_days, what is due, who has gone quiet, and every PROBLEM in the records (a line with "
     "no source, an unknown event, a no with no not_now or do_not_contact). Call it after writing "
     "records, and fix every problem it lists before you tell the person the map is ready. Rings are "
     "computed here: never write a `ring:` key. Without `map`, lists the maps. With `graph_from`, "
     "returns the graph (assets, links, via edges) instead."},
    {"open_review",
     "Open the app's review view on Markdown files, for the person to read, say what to change (typed "
     "or spoken), and approve: a draft article, listing, post or campaign, a plan, a report. What "
     "they say there comes back to the running round as a message about that file, and the view "
     "refreshes when the file changes. Use it whenever a round has something ready for the person to "
     "look at. For a website draft, pass `preview` (the page's URL on the site's dev preview or a "
     "local dev server) so they see the article in place. Requires the app's daemon to be running."},
    {"period_close_round_scope",
     "Fennick.AI: what a round would sweep right now \u2014 every (books, period) that still has "
     "outstanding work, oldest period first. DERIVED from the runs on disk, so call it rather than "
     "remembering: a period the user closed since you last looked is gone from the answer. Read this "
     "BEFORE starting a round, and note it is plural on both axes \u2014 several sets of books AND "
     "several periods. If May and June are both unclosed, ONE round sweeps for both; the user wants "
     "their admin done in one go, not to press Collect three times because they are two months "
     "behind. There is no rule that a round must touch every set of books. **This is a starting "
     "point, not a boundary.** It lists periods with an open run; a round may legitimately touch "
     "material belonging to a period that is already closed \u2014 filing a late invoice into its "
     "folder for the record while the deliverable goes out under an open one. That is exactly what "
     "the first real round did (May was `done` and still received a document). Use this to know what "
     "needs finishing, then do the right thing with whatever you find."},
    {"preview_bug_report",
     "Preview the bug report payload before submitting. Returns the exact JSON that submit_bug_report "
     "would build \u2014 sanitized config, daemon + app log tails, registry stats, OS / device / "
     "brand metadata, and the description text. Use this to show the user what would leave their "
     "machine and obtain explicit consent before calling submit_bug_report. Read-only; nothing is "
     "sent."},
    {"query_assets",
     "Run a read-only SQL SELECT query against the SQLite registry index. The registry_items table "
     "contains: file_path (TEXT PK), item_type (TEXT: photo/video/voice_memo/time_entry), captured_at "
     "(INTEGER epoch seconds \u2014 use datetime(captured_at, 'unixepoch') for dates), status (TEXT), "
     "visual_status (TEXT), audio_status (TEXT), photo_uuid (TEXT), media_type (TEXT), is_favorite "
     "(INTEGER 0/1), is_hidden (INTEGER 0/1), caption (TEXT, English regardless of source language "
     "\u2014 VLM convention), caption_model (TEXT, e.g. 'openbmb/minicpm-o4.5' \u2014 filter to find "
     "pre-/post-model-change captions), caption_retry_after (INTEGER epoch seconds \u2014 set when a "
     "transient PhotoKit failure put the asset on cooldown), transcription (TEXT, in the original "
     "spoken language), voice_source (TEXT), source_file (TEXT), transcript_only (INTEGER 0/1), "
     "time_client (TEXT), time_project (TEXT), time_category (TEXT), time_hours (REAL), time_text "
     "(TEXT), time_log_name (TEXT), identity_id (TEXT), source_type (TEXT), source_name (TEXT), "
     "life_domains (TEXT), file_mtime (INTEGER), indexed_at (TEXT), triage_status (TEXT: "
     "pending/done/failed), triage_is_task (INTEGER 0/1), triage_urgency (TEXT: now/soon/someday), "
     "triage_needs_claude (INTEGER 0/1), triage_extracted_task (TEXT), people (TEXT: comma-separated "
     "names), latitude (REAL), longitude (REAL; both NULL when the photo has no coordinate, and then "
     "no_location = 1), locality (TEXT: city name), country (TEXT), location_name (TEXT: the place "
     "name Photos gives it, e.g. 'Home', 'Stockholm'), albums (TEXT: comma-separated album names), "
     "device_make (TEXT: camera manufacturer from EXIF, e.g. 'Apple'), device_model (TEXT: camera "
     "model, e.g. 'iPhone 12 Pro'), utc_offset (INTEGER: seconds east of UTC where it was taken; "
     "local time = captured_at + utc_offset), time_zone (TEXT), live_photo (INTEGER 0/1: its video is "
     "at the daemon's GET /photos/<photo_uuid>/live), origin (TEXT: camera, screenshot, whatsapp, "
     "messages, airdrop, app, imported, unknown), origin_app (TEXT: the app that saved it, e.g. "
     "'WhatsApp'), received (INTEGER 0/1: sent to the person or saved from an app, not taken by "
     "them). A cut answer ends with a note saying more rows match. Only SELECT/WITH queries allowed. "
     "Two modes: (1) Pass `query` for full SQL control. (2) Omit `query` and pass structured filters "
     "(date_from, date_to, person, caption_contains, item_type, identity_id, has_location, "
     "device_make, device_model) and the tool builds a safe SELECT with the right WHERE/ORDER BY. "
     "Cannot combine \u2014 structured filters are ignored when `query` is set. Optional GPS radius "
     "filter: pass latitude, longitude, and radius_meters to post-filter results by Haversine "
     "distance. Adds a distance_m column to results. Combine with either mode."},
    {"read_app_logs",
     "Read the last N lines of this app's own log and of the background daemon's log (daemon.log), "
     "from the app's log folder on this platform. Useful for troubleshooting without needing terminal "
     "access."},
    {"round_status",
     "The app's rounds running in this vault right now: for each, its cadence, the map or period it "
     "is working (a map round is named for its map; a round with no map works every map), and when it "
     "started. Use it to see whether your map's round is running before you trigger one, and which "
     "round a note went to."},
    {"schedule_round",
     "Wake a round up later: at a set local time, once or daily, weekly or monthly, with the words it "
     "wakes up to (`instruction`). Use it when you or the person set something for a date you will "
     "not be running on: a check you promised for Friday, a monthly pass, a reminder to follow up. "
     "The app starts the round at that time on this computer (within a minute; a computer that was "
     "asleep starts it when it is back, once), and the round reads your instruction first. `action: "
     "list` shows what is set; `action: cancel` with its `id` takes one away. Do not use it to start "
     "a round now: that is `trigger_dreamer`. Map brands: a party's or opportunity's step with "
     "`next_step_by: agent` and a `due` date wakes its map on that day by itself, with no wake-up "
     "needed. A studio wakes the same way: `cadence: studio` with the studio's name as `map` "
     "(Strategy's monthly check-in: `map: strategy`). Give a short `reason` the person reads on Home "
     "(*next round Tue 07:00 \u00b7 waiting for a week of data*): a map brand's round that ends "
     "leaving a map with no open card books that map's next round this way, or the app books one "
     "itself for 07:00 the next morning."},
    {"send_favour",
     "Send a favour the user has agreed to give \u2014 a testimonial, feedback, interview answers "
     "\u2014 to the people who build this. ONLY call this with words the user has read and approved, "
     "and never with anything they did not write themselves. Nothing else is sent: no logs, no "
     "config, no vault contents."},
    {"set_favour_asks",
     "Turn Fennick.AI's after-close favour ask off (or back on). Call this the MOMENT a user says "
     "they don't want to be asked for favours \u2014 don't point them at Settings first, and don't "
     "wait to be told twice. Their word is final in both directions. Writes both stores that hold the "
     "switch, so it actually takes effect."},
    {"signal_run_complete",
     "Signal that this background session has COMPLETELY finished its run \u2014 every file written, "
     "every question asked. Call this once, as your very last action. It lets the app detect the run "
     "finished and clean up the background session. Prefer this over the `touch` shell fallback "
     "mentioned in your prompt: it needs no shell access, so it works even where Bash is gated (e.g. "
     "local-model backends, where permission-mode auto cannot classify shell commands and denies them "
     "outright). Takes no arguments \u2014 the session identifies itself."},
    {"studio_brief",
     "Lurewell, Tallyfern and Quillmoor: hand work to a studio. Writes the brief into the studio's "
     "queue/ (`status: open`) and starts the studio's session with it, or hands it to the session "
     "already running. The studio makes the variations, asks the person with a card (a gallery to "
     "pick from), and marks the brief done with its outputs; read that in your next round and go on "
     "with the bet. Refused when the studio or the map does not exist. Link the brief from the bet's "
     "file. Quillmoor briefs name a `period` (YYYY-MM) and `about` (people, places) instead of a map."},
    {"vault_sync",
     "Sync this vault with its git remote NOW and say what happened: the app commits what is waiting, "
     "fetches, merges (never rebases) and pushes. Use this instead of git pull, git rebase or git "
     "push in the vault: the app is the only thing that pulls and pushes it, so its own commits never "
     "race a pull. Waits for the result (up to a few minutes when files go to Git LFS)."},
    {"week_ahead_calendar",
     "Hearthly, the week ahead: the family calendar waits for a tap. `propose` writes the week's "
     "events you want to add and asks ONE card listing them with their alarms (Add all, Not now, or "
     "the standing approval for school and daycare dates; events that approval already covers need no "
     "card). `approved` says what you may add now, and before that card is answered it is nothing: "
     "add exactly what it returns, with its alarms, and nothing else. Answered in words, it returns "
     "their words and the list: add only the events they name."},
};

// Sentences the agents' fence adds after a whole text: an agent's answer is
// not the person's, and what leaves the computer waits for the person's card.
const std::vector<Text> kFenceAdditions = {
    {"answer_question",
     " An agent answers in its own name (`answered_by`, default \"claude\"); only the person's own "
     "answers, given in the app, count as theirs."},
    {"send_favour",
     " The tool answers `pending` and puts a card on the person's queue showing exactly what would be "
     "sent; only the person's Send on that card sends it."},
};

// Registered with the pre-send review pass; checked once the table holds it.
const Text kReviewText = {
    "lwf_review",
    "Lurewell: the pre-send review of a draft, booking or CRM write, BEFORE you card it for approval "
    "and again after any edit. A separate pass (not you) re-reads the prospect's site and news and "
    "checks the outgoing words against the map, the business case and past interactions; it can take "
    "a few minutes. It writes `review`, `reviewed_at`, `reviewed_words` and a `## Review` section "
    "into the record and returns status ok / doubts / blocked, each doubt with the quoted line, why "
    "and a source, and `card_note`: put that FIRST in the card's note. `blocked` means nothing may "
    "be sent to this party (do_not_contact, not_now, a no): do not card it. At send time call it "
    "with `send_check: true`; send only when it answers `ready: true`, otherwise review again and "
    "re-card. Never send on your own judgement."};

std::string description_of(const ToolTable& table, std::string_view name) {
  const Route* route = table.find(name);
  EXPECT_NE(route, nullptr) << name;
  return route ? std::string(route->descriptor.description) : std::string();
}

TEST(ToolDescriptions, WholeTextsAreExactAndTheFenceOnlyAddsToTheirEnd) {
  const ToolTable table = build_tool_router();
  for (const Text& t : kWholeTexts) {
    std::string want(t.text);
    for (const Text& added : kFenceAdditions)
      if (added.name == t.name) want += added.text;
    EXPECT_EQ(description_of(table, t.name), want) << t.name;
  }
  if (const Route* review = table.find(kReviewText.name)) {
    EXPECT_EQ(review->descriptor.description, kReviewText.text);
  }
}

// Where only the rules of a text are fixed, every rule is in it.
TEST(ToolDescriptions, SummarisedTextsKeepTheirRules) {
  const ToolTable table = build_tool_router();
  struct Rules {
    std::string_view name;
    std::vector<std::string_view> holds;
  };
  const std::vector<Rules> cases = {
      {"ask_question",
       {"Raise a question for the user to resolve. Use this when triage or dreamer work hits a genuine ambiguity "
        "that can't be inferred from context (conflicting claims, two entities with the same name, an unclear "
        "date). Be frugal \u2014 one well-posed question beats five noisy ones. Writes a markdown file under "
        "Registry/{identity}/questions/ and returns its slug. An SSE `questions-changed` event fires once the "
        "watcher notices it.\n\n",
        "at most 100 characters", "no line breaks", "rejected rather than trimmed", "`context`",
        "never shown to the person or sent to the phone", "`note`",
        "`login`, `judgment`, `setup`, `missing-doc`, `allocation`", "`payment`",
        "On Fennick.AI a card without a `kind` is refused", "up to three", "likeliest first", "not a navigation",
        "A `setup` card has none", "`dismissed_by` is `user`", "`dismiss_reason`", "never ask it again"}},
      {"submit_bug_report",
       {"DATA-LEAVING-DEVICE WARNING: this is the only Quillmoor / Tonewell MCP tool that transmits content off the "
        "user's machine. Always preview_bug_report first, summarize what's in the payload for the user, and obtain "
        "explicit consent in this turn before calling. \n\n",
        "Description hygiene: keep the description a short technical summary. Do NOT paste personal/journal/dream "
        "content \u2014 log tails and config already provide system context.",
        "HMAC", "sanitised config"}},
      {"trigger_dreamer",
       {"\"Collect this period's books\", cadence `period-close`", "`/dreamer/trigger`", "autonomy mode",
        "as soon as the session is launched", "`note`",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one expected passage, too long for a line
        "`period-close` (Fennick.AI), `money-round` (Pennyrook), "
        "`growth-round` (Lurewell, Tallyfern), `narrative`, `detective`, `weekly` and `monthly`",
        "`narrative` is the default", "daemon to be running"}},
      {"lwf_companies",
       {"Lurewell / Tallyfern: ", "`db:<market>/<registry_id>`", "`Notes/lurewell/companies/`", "`searched`",
        "`not_searched`", "never means \"no such company\"", "`name_match` (`exact` or `partial`)", "`match`",
        "never by a partial result", "`parent_id`", "`which_workspace`", "`workspace_id`", "`marketing_opt_out: true`",
        "`follow: true`", "`changes`", "never see a key or token"}},
      {"update_config",
       {"Update app configuration fields. Pass a JSON object with the fields to update \u2014 they will be merged "
        "into the current config.",
        "\"whisper_model\": \"large-v3-turbo\"", "\"vlm_provider\": \"ollama\""}},
      {"set_language",
       {"Set the language the app speaks and the countries the person lives in. Call this when the person tells you "
        "which language they want, or where they live. The app's screens switch at once, on this Mac and on their "
        "phone.",
        "independent", "\"sv\"", "\"FI\""}},
      {"send_dreamer_message",
       {"Send a free-form note into a running dreamer session \u2014 the SAME effect as typing in the app run panel's "
        "note field.",
        "refund", "deposit",
        "Injected as a new user turn so the session continues with it. Targets the newest matching session. A "
        "session that is busy gets it as soon as it can take it (the daemon queues it; `round_status` shows the "
        "queue), and with no session running a note naming `cadence` (or `map`) starts one with it. Prefer this, "
        "or `studio_brief`, over messaging another session directly."}},
  };
  for (const Rules& c : cases) {
    const std::string text = description_of(table, c.name);
    for (std::string_view rule : c.holds) EXPECT_NE(text.find(rule), std::string::npos) << c.name << ": " << rule;
  }
  EXPECT_TRUE(description_of(table, "ask_question").starts_with("Raise a question for the user to resolve."));
  EXPECT_TRUE(description_of(table, "send_dreamer_message").ends_with("over messaging another session directly."));
  EXPECT_TRUE(description_of(table, "lwf_companies").starts_with("Lurewell / Tallyfern: "));
}

}  // namespace
}  // namespace qm::mcp
