// The built-in catalogue of skill seeds: Markdown prompts that tell a coding
// agent how to interview the person and write a personal skill of its own
// into the vault. Each seed names the brands that offer it.
//
//   for (const Seed& s : list_skill_seeds("tallyfern")) show(s.title);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"

namespace qm::services {

inline constexpr std::string_view kSkillSeedBrand = "tallyfern";

struct Seed {
  std::string id;
  std::string title;
  std::string description;
  std::int64_t sort_order = 100;
  std::vector<std::string> brands;  // empty: every brand
  std::string body;
};

// None without a front matter between two "---", or without id, title and
// description.
std::optional<Seed> parse_skill_seed(std::string_view text);

// The catalogue as (file name, text), in catalogue order.
const std::vector<std::pair<std::string, std::string>>& skill_seed_catalogue();

// The seeds offered to `brand`, by rank and then title.
std::vector<Seed> list_skill_seeds(std::string_view brand);

// "Read <path> and do what it says."
std::string skill_seed_prompt(std::string_view relative_path);

}  // namespace qm::services
