// Helpers of the drawing tests: the map fixtures as vault file sets, golden
// files compared byte for byte (QM_UPDATE_GOLDENS=1 writes them instead),
// and SVG read back as XML.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "decisions/maps/map_records.h"
#include "platform/testing/build_paths.h"

namespace qm::decisions::lwf_draw::testing {

inline std::filesystem::path source_dir(std::string_view folder) {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  return std::filesystem::path(source ? source : qm::build_paths::source_root()) / folder;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under `folder` of the source tree, by its path below it.
inline maps::VaultFileSet load_vault(std::string_view folder) {
  maps::VaultFileSet set;
  const std::filesystem::path root = source_dir(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      set[std::filesystem::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  }
  return set;
}

inline void expect_golden(std::string_view name, const std::string& text) {
  const std::filesystem::path path = source_dir("decisions/lwf_draw/testdata") / name;
  const char* update = std::getenv("QM_UPDATE_GOLDENS");
  if (update && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(read_file(path), text) << "golden " << name << " differs";
}

// The parsed document; the test fails when the text is no XML.
inline pugi::xml_document parse_svg(const std::string& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  EXPECT_TRUE(r) << r.description() << " at " << r.offset << ": "
                 << text.substr(r.offset > 40 ? static_cast<size_t>(r.offset) - 40 : 0, 80);
  return doc;
}

}  // namespace qm::decisions::lwf_draw::testing
