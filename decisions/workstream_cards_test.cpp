#include "decisions/workstream_cards.h"

#include <gtest/gtest.h>

#include "decisions/slug_rules.h"

namespace qm::decisions {
namespace {

TEST(WorkstreamCards, WorkStreamsCard) {
  EXPECT_EQ(work_streams_card("2026-11-02T08:00:00Z"),
            "---\nentity_type: question\nslug: work-streams\nquestion: \"What are you working on?\"\nstatus: open\n"
            "asked_by: dreamer:workstream\nasked_at: 2026-11-02T08:00:00Z\nkind: judgment\nworkstream: biz-streams\n"
            "note: \"Name each thing that keeps going (a client, a product, a project), and what's next in it. Talk or "
            "type; one stream at a time is fine.\"\n---\n# Question\n\nWhat are you working on?\n\nName each thing "
            "that keeps going (a client, a product, a project), and what's next in it. Talk or type; one stream at a "
            "time is fine.\n");
}

TEST(WorkstreamCards, KeepWorkingCard) {
  EXPECT_EQ(keep_working_question("  Launch the \"shop\"?. "), "Keep working on Launch the \"shop\"?");
  EXPECT_EQ(keep_working_question("Clients"), "Keep working on Clients?");
  EXPECT_EQ(keep_working_card("rovu", "Launch the \"shop\"?.", std::string(" call the bank "), "2025-03-04T12:30:00Z",
                              "202503041230"),
            "---\nentity_type: question\nslug: keep-working-rovu-202503041230\n"
            "question: \"Keep working on Launch the \\\"shop\\\"?\"\nstatus: open\nasked_by: dreamer:workstream\n"
            "asked_at: 2025-03-04T12:30:00Z\nkind: judgment\nworkstream: rovu\n"
            "note: \"Next: call the bank. I take it from there, and ask you only to review or decide.\"\n"
            "suggested_actions: \"Keep working on the next steps\"\n---\n# Question\n\n"
            "Keep working on Launch the \"shop\"?\n\nNext: call the bank. I take it from there, and ask you only to "
            "review or decide.\n");
  EXPECT_TRUE(keep_working_note(std::string("   ")).starts_with("No next steps written down yet."));
  EXPECT_EQ(keep_working_note(std::nullopt), keep_working_note(std::string("")));
}

TEST(WorkstreamCards, KeepWorkingSlugs) {
  EXPECT_EQ(keep_working_slug("rovu", "202503041230"), "keep-working-rovu-202503041230");
  EXPECT_TRUE(is_keep_working_slug("keep-working-rovu-202503041230", "rovu"));
  EXPECT_TRUE(is_keep_working_slug("keep-working-rovu-beta-1", "rovu-beta"));
  for (const char* slug : {"keep-working-rovu-", "keep-working-rovu-2025x", "keep-working-rovu-beta-1",
                           "keep-working-acmebeta-1", "keep-working-rovu"}) {
    EXPECT_FALSE(is_keep_working_slug(slug, "rovu")) << slug;
  }
}

TEST(WorkstreamCards, Paused) {
  for (const char* text : {"---\npaused: TRUE\n---\n", "---\npaused: \"true\"\n---\n", "---\npaused:  True \n---\n"}) {
    EXPECT_TRUE(workstream_is_paused(text)) << text;
  }
  for (const char* text :
       {"---\npaused: yes\n---\n", "---\npaused: 1\n---\n", "---\nrecord: x\n---\n", "paused: true\n"}) {
    EXPECT_FALSE(workstream_is_paused(text)) << text;
  }
}

TEST(SlugRules, ExactSlugs) {
  for (const char* ok : {"a", "client-timesheet", "a1-b2"}) EXPECT_TRUE(is_exact_slug(ok)) << ok;
  for (const char* bad : {"", "-a", "a-", "a--b", "A", "a_b", " a", "a/b", ".."})
    EXPECT_FALSE(is_exact_slug(bad)) << bad;
  EXPECT_FALSE(is_exact_slug(std::string(65, 'a')));
  EXPECT_EQ(parse_slug(" a "), "a");
}

}  // namespace
}  // namespace qm::decisions
