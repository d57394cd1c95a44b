#include "decisions/maps/map_state.h"

#include <gtest/gtest.h>

#include "decisions/maps/map_lookup.h"

namespace qm::decisions::maps {
namespace {

const std::string kRoot = "Notes/lurewell/maps/n/";

std::string action_party(std::string_view fields,
                         std::string_view log = "- 2025-03-01 \u00b7 met \u00b7 hello \u2014 source: said: me\n") {
  return "---\nrecord: party\nkind: customer\nsector: organic\n" + std::string(fields) + "---\n## Log\n\n" +
         std::string(log);
}

std::vector<std::string> rows(const std::vector<NextAction>& actions) {
  std::vector<std::string> out;
  const char* words[] = {"overdue", "dated", "undated", "no_step"};
  for (const NextAction& a : actions) {
    out.push_back(a.slug + " " + words[static_cast<int>(a.when)] + " " + a.next_step.value_or("-") + " " +
                  a.deal.value_or("-"));
  }
  return out;
}

TEST(NextActions, OneStepPerPartyClassedAndSorted) {
  VaultFileSet f;
  f[kRoot + "map.md"] = "---\nrecord: map\nname: N\n---\n";
  // acme's member ann has the earlier step; bob's own undated step beats
  // any deal; cy has only deals; dee may not be contacted; eve has nothing.
  f[kRoot + "parties/acme.md"] = action_party("who: acme\nnext_step: call acme\ndue: 2025-03-11\n");
  f[kRoot + "parties/ann.md"] = action_party("who: ann\nnext_step: write ann\ndue: 2025-03-10\n");
  f["Notes/lurewell/who/ann.md"] = "---\nrecord: who\ntype: person\nname: Ann\norganisation: acme\n---\n";
  f["Notes/lurewell/who/acme.md"] = "---\nrecord: who\ntype: organisation\nname: Acme\n---\n";
  f[kRoot + "parties/bob.md"] = action_party("who: bob\nnext_step: think\ndue: someday\n");
  f[kRoot + "parties/cy.md"] = action_party("who: cy\n");
  f[kRoot + "parties/dee.md"] =
      action_party("who: dee\n", "- 2025-03-01 \u00b7 declined \u00b7 no \u2014 source: said: me\n");
  f[kRoot + "parties/eve.md"] =
      action_party("who: eve\n", "- 2025-03-01 \u00b7 paid \u00b7 yes \u2014 source: said: me\n");
  f[kRoot + "opportunities/late.md"] =
      "---\nrecord: opportunity\nkind: Pilot\nparties: [cy, bob]\nsector: organic\nnext_step: follow up\n"
      "due: 2025-03-02\n---\n";
  f[kRoot + "opportunities/later.md"] =
      "---\nrecord: opportunity\nkind: Pilot\nparties: [cy]\nsector: organic\nnext_step: send terms\n"
      "due: 2025-03-10\n---\n";
  f[kRoot + "opportunities/won.md"] =
      "---\nrecord: opportunity\nkind: Pilot\nstatus: won\nparties: [cy]\nsector: organic\nnext_step: old\n"
      "due: 2025-01-01\n---\n";
  const auto folder = read_growth_map(f, "n");
  ASSERT_TRUE(folder);
  const MapRecords records = check_growth_map(*folder);
  const auto got = rows(next_actions(records, "2025-03-10"));
  const std::vector<std::string> want = {"cy overdue follow up late", "acme dated write ann -", "bob undated think -",
                                         "eve no_step - -"};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qm::decisions::maps
