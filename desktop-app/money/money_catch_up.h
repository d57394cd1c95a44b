// The catch-up after an update of the money round's skill: the changes the
// skill file lists that this vault has not had (neither done, as round.md
// says, nor asked for by a catch-up ask under asks/), and the person's "not
// now" for this run of the application.
//
//   auto plan = catch_up_plan(app.tables, true, false, true);   // none: nothing to catch up on
//   update_ask_prompt(*plan, /*reports_only=*/true);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/guarded_state.h"

namespace qm::desktop {

struct SkillChange {
  std::string id;
  std::string version;
  std::string text;
  bool fetch = false;
  friend bool operator==(const SkillChange&, const SkillChange&) = default;
};

struct CatchUpPlan {
  std::string release;
  std::vector<SkillChange> reshape;
  std::vector<SkillChange> fetch;
  friend bool operator==(const CatchUpPlan&, const CatchUpPlan&) = default;
};

// The releases put off with "later", for this run.
struct PutOffReleases : GuardedState<std::vector<std::string>> {};
PutOffReleases& money_put_off_releases(StateTables& tables);

// Both read as dotted whole numbers and `a` is not the smaller.
bool version_at_least(std::string_view a, std::string_view b);
// The ids of a note's `skill_changes` key, bracketed or bare.
std::vector<std::string> read_skill_changes(std::string_view text);
// The changes of the skill file's marked block, in block order.
std::vector<SkillChange> read_skill_change_block(std::string_view skill);

std::optional<CatchUpPlan> catch_up_plan(StateTables& tables, bool wanted, bool held_back, bool honour_put_off);

std::string update_ask_prompt(const CatchUpPlan& plan, bool reports_only);

}  // namespace qm::desktop
