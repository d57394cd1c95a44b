// A grant and the person's receipt across kills: the watcher's application
// of an answered permission or consent card is killed (SIGKILL) at random
// moments while it writes, and the next pass (the restart's) finishes it.
// At every kill either nothing is granted and the receipt still grants, or
// everything is and the receipt is spent; never a rule in force while the
// ledger says it was not granted. A write that fails grants nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "codec/json_writer.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/testing/identity_vault.h"
#include "decisions/card_frontmatter.h"
#include "decisions/language.h"
#include "decisions/permission_card.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::workers::questions {
namespace {

namespace fs = std::filesystem;
namespace rp = services::round_permissions;
using std::chrono::steady_clock;

std::string field(const fs::path& card, std::string_view key) {
  return decisions::frontmatter_field(platform::read_file(card).value_or(""), key).value_or("");
}

// Runs `work` in a child and kills it after `delay` (when it has not ended
// by then); true when the child ran to its end.
template <class Work>
bool run_killed_after(std::chrono::microseconds delay, Work&& work) {
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "cannot fork";
    return false;
  }
  if (child == 0) {
    work();
    ::_exit(0);
  }
  const auto deadline = steady_clock::now() + delay;
  int status = 0;
  while (steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return WIFEXITED(status);
}

// Runs `work` in a child whose files may not grow past a few bytes, so its
// first write of any file fails; answers the child's exit code.
template <class Work>
int run_unable_to_write(Work&& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit tiny{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Grant {
  const char* name;
  std::function<fs::path(class GrantKills&)> raise;  // raises the card, answers it as the person, gives the card
  std::function<void(const fs::path& vault, const fs::path& card)> apply;  // the watcher's pass over the card
  std::function<bool(const fs::path& vault, const fs::path& card)> granted;
  std::function<bool(const fs::path& vault, const fs::path& card)> stamped;
};

class GrantKills : public qm::testing::IdentityVault {
 public:
  fs::path questions() const { return registry() / "alice" / "questions"; }
  fs::path vault_path() const { return vault(); }
  void reset() {
    fs::remove_all(vault());
    fs::create_directories(rp::hook_drop_folder(vault()));
    fs::create_directories(questions());
  }

  fs::path permission_card() {
    std::ofstream(rp::refused_log_path(vault()))
        << R"({"at":"2025-03-01T08:00:00Z","tool_name":"Bash","tool_input":{"command":"git status"},)"
        << R"("session_id":null,"permission_suggestions":null})"
        << "\n";
    EXPECT_EQ(rp::raise_round_permission_cards(vault(), questions(), decisions::locale_chain("en"), true, {}), 1u);
    const fs::path card = questions() / (decisions::permission_card_slug({"Bash(git status)"}) + ".md");
    EXPECT_TRUE(services::record_persons_answer(vault(), card, "Allow", "app"));
    return card;
  }
  fs::path consent_card() {
    EXPECT_FALSE(services::consent_gate(vault()));
    const fs::path card = questions() / "may-i-work-as-you.md";
    EXPECT_TRUE(services::record_persons_answer(vault(), card, field(card, "accept_answer"), "app"));
    return card;
  }

 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
};

bool rule_in_force(const fs::path& vault) {
  auto settings = rp::read_agent_local_settings(vault);
  return settings && json::to_text(*settings).find("Bash(git status)") != std::string::npos;
}
std::size_t allowed_in_ledger(const fs::path& vault) {
  auto ledger = rp::load_round_permission_ledger(vault);
  return ledger ? ledger->allowed.size() : 0;
}
bool receipt_spent(const fs::path& vault, const fs::path& card) {
  auto receipt = services::persons_receipt(vault, platform::read_file(card).value_or(""));
  return receipt && services::answer_receipt_used(*receipt);
}

const Grant kGrants[] = {
    {"round permission", [](GrantKills& t) { return t.permission_card(); },
     [](const fs::path& vault, const fs::path& card) { (void)rp::apply_round_permission_answer(vault, card); },
     [](const fs::path& vault, const fs::path&) { return rule_in_force(vault) && allowed_in_ledger(vault) == 1; },
     [](const fs::path&, const fs::path& card) { return field(card, "round_permission_outcome") == "allow"; }},
    {"consent", [](GrantKills& t) { return t.consent_card(); },
     [](const fs::path& vault, const fs::path& card) { (void)services::record_consent_answer(card, vault); },
     [](const fs::path& vault, const fs::path&) { return services::browser_handover_accepted(vault); },
     [](const fs::path&, const fs::path& card) { return !field(card, "consent_recorded").empty(); }},
};

TEST_F(GrantKills, AKillAtAnyPointOfAGrantLeavesItWholeOrUndoneAndTheNextPassFinishesIt) {
  std::mt19937 random(96);
  for (const Grant& grant : kGrants) {
    // How long one whole application takes here, for the spread of kills.
    reset();
    fs::path card = grant.raise(*this);
    const auto started = steady_clock::now();
    ASSERT_TRUE(run_killed_after(std::chrono::seconds(20), [&] { grant.apply(vault(), card); })) << grant.name;
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - started);
    ASSERT_TRUE(grant.granted(vault(), card) && receipt_spent(vault(), card)) << grant.name;

    int undone = 0, whole_grants = 0;
    for (int round = 0; round < 30; ++round) {
      reset();
      card = grant.raise(*this);
      const auto delay = std::chrono::microseconds(random() % (whole.count() * 5 / 4 + 1));
      run_killed_after(delay, [&] { grant.apply(vault(), card); });
      const bool spent = receipt_spent(vault(), card);
      // A rule is in force only with the ledger saying it was granted.
      if (rule_in_force(vault())) {
        EXPECT_EQ(allowed_in_ledger(vault()), 1u) << grant.name << " round " << round;
      }
      // A receipt is spent only with its grant whole.
      if (spent) {
        EXPECT_TRUE(grant.granted(vault(), card) && grant.stamped(vault(), card)) << grant.name << " round " << round;
        ++whole_grants;
      } else {
        ++undone;
      }
      // The restart's pass: granted once, the receipt spent.
      grant.apply(vault(), card);
      EXPECT_TRUE(grant.granted(vault(), card)) << grant.name << " round " << round;
      EXPECT_TRUE(grant.stamped(vault(), card)) << grant.name << " round " << round;
      EXPECT_TRUE(receipt_spent(vault(), card)) << grant.name << " round " << round;
      EXPECT_EQ(field(card, services::kAnswerToConfirmField), "") << grant.name << " round " << round;
      ASSERT_FALSE(HasFailure()) << grant.name << " round " << round << " after " << delay.count() << " us";
    }
    RecordProperty(std::string(grant.name) + " kills before the receipt was spent", undone);
    RecordProperty(std::string(grant.name) + " kills after", whole_grants);
  }
}

TEST_F(GrantKills, AGrantThatCannotBeWrittenGrantsNothingSaysWhyAndStaysThePersons) {
  for (const Grant& grant : kGrants) {
    reset();
    const fs::path card = grant.raise(*this);
    const std::string before = platform::read_file(card).value_or("");
    const bool permission = std::string_view(grant.name) == "round permission";
    const int code = run_unable_to_write([&] {
      if (permission) {
        auto settled = rp::settle_round_permission_answer(vault(), card);
        return !settled && settled.error().display().find("could not save the ledger") != std::string::npos ? 0 : 1;
      }
      auto settled = services::settle_consent_answer(card, vault());
      return !settled && settled.error().display().find("could not be written") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << grant.name;
    EXPECT_FALSE(grant.granted(vault(), card)) << grant.name;
    EXPECT_FALSE(rule_in_force(vault())) << grant.name;
    EXPECT_EQ(platform::read_file(card).value_or(""), before) << grant.name << ": no stamp, no mark";
    EXPECT_FALSE(receipt_spent(vault(), card)) << grant.name;
    // Once the files can be written, the person's own answer grants.
    grant.apply(vault(), card);
    EXPECT_TRUE(grant.granted(vault(), card) && receipt_spent(vault(), card)) << grant.name;
  }
}

// A card the grant stamped before a kill took the receipt's mark: the
// restart's pass spends the receipt and grants nothing twice.
TEST_F(GrantKills, AStampedCardHasItsReceiptSpentByTheNextPass) {
  for (const Grant& grant : kGrants) {
    reset();
    const fs::path card = grant.raise(*this);
    auto receipt = services::persons_receipt(vault(), platform::read_file(card).value_or(""));
    ASSERT_TRUE(receipt) << grant.name;
    grant.apply(vault(), card);
    ASSERT_TRUE(receipt_spent(vault(), card)) << grant.name;
    // As if the kill came just before the mark: remove it.
    fs::remove(receipt_spent(vault(), card)
                   ? fs::path(*platform::daemon_private_folder() / "receipts" / "used" / receipt->id)
                   : fs::path());
    ASSERT_FALSE(receipt_spent(vault(), card)) << grant.name;
    const std::string stamped = platform::read_file(card).value_or("");
    grant.apply(vault(), card);
    EXPECT_TRUE(receipt_spent(vault(), card)) << grant.name;
    EXPECT_EQ(platform::read_file(card).value_or(""), stamped) << grant.name;
    EXPECT_TRUE(grant.granted(vault(), card)) << grant.name;
  }
}

}  // namespace
}  // namespace qm::workers::questions
