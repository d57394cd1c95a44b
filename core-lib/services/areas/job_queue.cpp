#include "core-lib/services/areas/job_queue.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core-lib/services/areas/workstreams.h"
#include "base/atomic_write.h"
#include "base/edition_in_force.h"
#include "base/text.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/answer_attachment.h"
#include "decisions/slug_rules.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMostCounters = 100000;

}  // namespace

namespace {

std::string trim_dashes(std::string_view text) {
  while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  while (!text.empty() && text.back() == '-') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string job_file_name(std::string_view created, std::string_view title, std::uint64_t counter) {
  const std::string suffix = counter > 1 ? fmt::format("-{}", counter) : std::string();
  const std::string slug = decisions::slugify(title);
  std::string base = trim_dashes(std::string_view(slug).substr(0, kJobSlugCut - suffix.size()));
  if (base.empty()) base = "job";
  return fmt::format("{}-{}{}.md", created, base, suffix);
}

std::string job_text(std::string_view workstream, std::string_view from, std::string_view created,
                     std::string_view title, std::string_view job) {
  return fmt::format("---\nrecord: job\nworkstream: {}\nfrom: {}\nstatus: open\ncreated: {}\n---\n# {}\n\n{}\n",
                     workstream, from, created, title, job);
}

Result<std::string> add_workstream_job(const fs::path& vault, base::Edition edition, std::string_view workstream,
                                       std::string_view title, std::string_view job, std::string_view from,
                                       std::string_view created) {
  if (!decisions::is_exact_slug(workstream) || !workstream_has_charter(vault, edition, workstream)) {
    std::vector<std::string> names;
    for (const auto& w : list_workstreams(vault, edition)) names.push_back(w.name);
    return fail(fmt::format("There is no workstream `{}`. This vault's workstreams: {}.", workstream,
                            names.empty() ? std::string("none yet") : fmt::format("{}", fmt::join(names, ", "))));
  }
  const std::string clean_title = words_joined(title);
  const std::string_view clean_job = base::trim(job);
  if (clean_title.empty() || clean_job.empty()) {
    return fail(std::string("A job needs a `title` and its `job` (what to do, what it reads, what to hand back)"));
  }
  const fs::path queue = workstream_dir(vault, edition, workstream) / "queue";
  std::error_code ec;
  fs::create_directories(queue, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", queue.string(), ec.message()));
  const std::string text = job_text(workstream, from, created, clean_title, clean_job);
  for (std::uint64_t counter = 1; counter <= kMostCounters; ++counter) {
    const std::string name = job_file_name(created, clean_title, counter);
    // Made whole under its own name (a kill leaves no cut-off job) and never
    // over one already queued.
    Result<bool> written = base::create_file_atomically(queue / name, text);
    if (!written) return fail("Could not write the job: " + written.error().display());
    if (*written)
      return fmt::format("Notes/{}/workstreams/{}/queue/{}", base::edition_folder_word(edition), workstream, name);
  }
  return fail(std::string("Could not write the job: every name for it is taken"));
}

}  // namespace qm::services
