// Reads arbitrary bytes as an asset note. Whatever reads must write, read
// back equal, and write again byte for byte the same; the note with its front
// matter rewritten keeps its body and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/frontmatter.h"
#include "core/models/asset_frontmatter.h"

namespace {
// Not-a-number equals nothing, itself included: such records compare by their text.
bool has_nan(const qm::models::AssetFrontmatter& fm) {
  for (const auto& v :
       {fm.duration_secs, fm.transcription_coverage_secs, fm.latitude, fm.longitude, fm.transcription_elapsed_secs}) {
    if (v && *v != *v) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qm::models::asset_frontmatter_from_yaml(text);
  auto note = qm::models::extract_transcription_text(text);
  (void)qm::models::parse_frontmatter_datetime(note ? *note : qm::models::AssetFrontmatter{});
  auto first = qm::models::parse_asset_frontmatter(text);
  if (!first) return 0;
  auto written = qm::models::asset_frontmatter_to_yaml(*first);
  if (!written) std::abort();
  auto again = qm::models::asset_frontmatter_from_yaml(*written);
  if (!again || (!has_nan(*first) && !(*again == *first))) std::abort();
  auto rewritten = qm::models::asset_frontmatter_to_yaml(*again);
  if (!rewritten || *rewritten != *written) std::abort();

  auto split = qm::base::split_frontmatter(text);
  if (!split) std::abort();  // the note's front matter was found, so it splits
  auto note_rewritten = qm::base::rewrite_frontmatter_text(text, *written, "fuzz.md");
  if (!note_rewritten) std::abort();
  auto split_again = qm::base::split_frontmatter(*note_rewritten);
  if (!split_again || split_again->body != split->body) std::abort();
  auto reread = qm::models::parse_asset_frontmatter(*note_rewritten);
  if (!reread || (!has_nan(*first) && !(*reread == *first))) std::abort();
  return 0;
}
