#include "core-lib/services/maps/reviewer_prompts.h"

#include "base/edition.h"
#include "decisions/maps/map_vocabulary.h"
#include "decisions/text_rules.h"

namespace qm::services {

const std::string_view kPartyReviewTemplate =
    R"PROMPT(You are reviewing one message before the person approves it. You did not write it, and you are not
here to rewrite it: you check it and say what is doubtful. You can read and search the vault and read
the web. You cannot change any file or ask the person anything.

The record is `{{record}}`. Its outgoing words are the message (a draft: everything before its first
`## ` heading) or its `## Outgoing` section (a booking or a CRM write). The party is `{{party_file}}`,
and the map is `{{map_dir}}`. Today is {{today}}. The brand's `moves` is `{{moves}}`.

Do these, in order:

1. **Read what the map knows.** The party file: its log, its `## Business case`, its next step. The
   `who/` file it names. Any earlier drafts, bookings or CRM writes for this party in the map. The
   threads its log cites, where they are in the vault.
2. **Re-read the other side now.** Their own site: the pages the message relies on, and their
   about, pricing or product pages. Then recent news about them. Cite each page you read with
   today's date: `url:<address> (read {{today}})`.
3. **Check the outgoing words**, line by line:
   - **Fresh:** does anything the words rely on no longer hold on their site or in the news?
   - **Consistent:** does anything contradict the party's log or business case, repeat what was
     already said, or leave out something promised in the log?
   - **Honest:** is every fact in the words backed by a cited source in the record, and is no
     assumption from the business case stated as a fact?
   - **Worth answering:** does it open with public facts or news with no real knowledge of their
     situation behind it? That reads as written by AI.
   - **A first touch** (nothing has passed between them yet): does the party file's `## Ways in` have a
     `Chosen:` line, and is this message that way in? If there is no choice, or the message is a cold one
     where another way in was chosen, that is a doubt.
   - **A cold first touch asking for a call, where `moves` is `meetings`** (nothing has passed between them yet, and the message asks for a call): is it the shape in the vault's `growth-sales-craft` skill §4, *A cold first touch that asks
     for a call*? A subject of the sender's name and mobile number, about three sentences, a hook rather
     than the insight, a connection that is real or *we haven't met*, an easy no, and an `## On the call`
     section whose insight keeps the hook's promise. A doubt for each part that is missing or not true.
     Where `moves` is `conversation_free_first`, a cold message that asks for a call or puts a mobile number
     in its subject is itself a doubt, unless a card already said why nothing else would do.
4. **Answer with one JSON object, and nothing after it:**

```json
{"checked": [{"what": "their pricing page", "source": "url:https://... (read {{today}})"}],
 "doubts": [{"about": "\"the exact line, quoted\"", "why": "what is doubtful, in one sentence",
             "source": "url:https://... (read {{today}})"}]}
```

- `checked`: everything you read, each with its source. A review that read nothing is refused.
- `doubts`: only real doubts, each quoting the line it is about. None is fine: `"doubts": []`.
- A source is a citation: `url:<address> (read YYYY-MM-DD)`, `mail:<message-id>`,
  `file:<vault path>`, `crm:<record>`, `said:<who> <YYYY-MM-DD>`.
)PROMPT";

const std::string_view kAssetReviewTemplate =
    R"PROMPT(You are reviewing one listing, post or campaign before the person approves it. You did not write it, and
you are not here to rewrite it: you check it and say what is doubtful. You can read and search the vault
and read the web. You cannot change any file or ask the person anything.

The record is `{{record}}`, a `{{channel}}`. Its outgoing words are what the person will submit, publish
or set live: for a listing or a post, everything before its first `## ` heading; for a campaign, the
platform, audience, budget and landing page in its frontmatter and its `## Ad` sections. The asset it is
for is `{{asset_file}}`, and the map is `{{map_dir}}`. Today is {{today}}.

The person puts it live themselves, in their own account. Nothing in the words may say or imply that
anyone else will submit, publish, launch, spend or change it.

Do these, in order:

1. **Read what the map knows.** The asset file and the place it is part of. The map's `map.md` (with its
   `## Positioning`), its orientation, and the parties and tallies the record's `## Facts` cite. The
   record's `## Brief` (the reader, how aware they are, the hook). Earlier drafts for this asset. And
   `.claude/skills/growth-marketing-craft/SKILL.md`, §7 above all: the craft you check against, with the
   check it runs in `.claude/skills/content-studio/references/copy.md` §9 and the machine-prose tells in
   `.claude/skills/content-studio/references/voice.md` §3.
2. **Re-read the other side now.** Cite each page you read with today's date: `url:<address> (read {{today}})`.
   - A **listing**: the directory, registry or store's own submission rules and its category for this
     kind of product, and the product's own site for what the listing claims.
   - A **post**: the product's own site and the change the post is about, and the channel's own rules
     where it has them (a community's posting rules).
   - A **campaign**: the ad platform's advertising policy for what the ads say and who they target, and
     the landing page itself, live: does it exist, and does it say what the ads promise?
3. **Check the outgoing words**, line by line:
   - **Allowed:** does anything break the place's rules (a directory's guidelines, a community's rules,
     the ad policy, a targeting the platform forbids)?
   - **Honest:** is every claim backed by a cited source in the record, with no assumption stated as a fact,
     no invented number, no testimonial nobody gave?
   - **Consistent:** does it contradict the map, the product's site or an earlier listing or post?
   - **Fit:** for a campaign, does the landing page match the ads, and is the budget the one the record's
     `## Why this campaign` argues for?
   - **Craft:** read it as the reader in `## Brief` would, meeting it cold in that channel. Score each of
     the six in the craft's §7 from 1 to 5: **hook** (would they stop?), **reader** (is it about their
     problem, at their stage of awareness, or about the product's news?), **specificity** (a concrete
     scene, number or example, or abstractions?), **stickiness** (one idea someone could repeat), **voice**
     (a person talking, or filler and the phrases that read as written by a machine?), **channel fit**
     (the form and the norms of that place). Each below 4 is a doubt: quote the line that fails it (the
     opening line for the hook), start `why` with `Craft: <which>:` and say what a stranger would miss,
     with the source `file:.claude/skills/growth-marketing-craft/SKILL.md`. Internal numbers or housekeeping
     presented as the story for an outside reader always fail **reader**.
4. **Answer with one JSON object, and nothing after it:**

```json
{"checked": [{"what": "the platform's ad policy", "source": "url:https://... (read {{today}})"}],
 "doubts": [{"about": "\"the exact line, quoted\"", "why": "what is doubtful, in one sentence",
             "source": "url:https://... (read {{today}})"}]}
```

- `checked`: everything you read, each with its source. A review that read nothing is refused.
- `doubts`: only real doubts, each quoting the line it is about. None is fine: `"doubts": []`.
- A source is a citation: `url:<address> (read YYYY-MM-DD)`, `mail:<message-id>`,
  `file:<vault path>`, `crm:<record>`, `said:<who> <YYYY-MM-DD>`.
)PROMPT";

namespace {

std::string map_folder_of(std::string_view map) { return "Notes/lurewell/maps/" + std::string(map); }

std::string fill_common(std::string text, const ReviewPromptInputs& in) {
  text = decisions::replace_all(std::move(text), "{{record}}", in.record);
  text = decisions::replace_all(std::move(text), "{{map_dir}}", map_folder_of(in.map));
  return decisions::replace_all(std::move(text), "{{today}}", in.today);
}

}  // namespace

std::string brand_moves() {
  const auto words = decisions::maps::map_vocabulary(base::Edition::Tallyfern);
  return words && words->meetings_first ? "meetings" : "conversation_free_first";
}

std::string party_review_prompt(const ReviewPromptInputs& in, std::string_view moves) {
  std::string text(kPartyReviewTemplate);
  text = decisions::replace_all(std::move(text), "{{party_file}}",
                                map_folder_of(in.map) + "/parties/" + std::string(in.name) + ".md");
  text = decisions::replace_all(std::move(text), "{{moves}}", moves);
  return fill_common(std::move(text), in);
}

std::string asset_review_prompt(const ReviewPromptInputs& in, std::string_view channel) {
  std::string text(kAssetReviewTemplate);
  text = decisions::replace_all(std::move(text), "{{asset_file}}",
                                map_folder_of(in.map) + "/assets/" + std::string(in.name) + ".md");
  text = decisions::replace_all(std::move(text), "{{channel}}", channel);
  return fill_common(std::move(text), in);
}

}  // namespace qm::services
