// Small operations of the question-card watcher: which cards a pass looks at,
// a card's modification time, and the message that carries an answer into a
// live agent session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/yaml_value.h"
#include "core/models/config_record.h"
#include "platform/folder_times.h"

namespace qm::vault {

// Paths ordered by their bytes: cheaper than the component-wise order of
// std::filesystem::path, which a pass over thousands of cards feels.
struct PathBytesLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return a.native() < b.native();
  }
};

// Card and record files by path, each with its stamp as listed (identity,
// size, modification and change times, links followed).
using WatchSnapshot = std::map<std::filesystem::path, platform::ListedStamp, PathBytesLess>;

// A folder directly under Registry that holds an identity: a name that is
// not empty, does not begin with "." and is not "_unmapped".
bool is_identity_folder_name(std::string_view name);

// The folders (links to folders followed) directly in `folder`, as the
// snapshots walk them; none when it cannot be listed.
std::vector<std::filesystem::directory_entry> subfolders(const std::filesystem::path& folder);

// The questions folder of each identity folder under `registry`, whether
// or not it exists; none when the registry cannot be listed.
std::vector<std::filesystem::path> question_card_folders(const std::filesystem::path& registry);

// The run folders of the periods under the bookkeeping folder: each folder
// named for a period directly there, or one level down in a set of books
// (not in "books").
std::vector<std::filesystem::path> period_close_run_folders(const std::filesystem::path& bookkeeping);

// Every question card of every identity: each entry whose extension is
// exactly ".md" directly in <registry>/<identity>/questions. Folders that
// cannot be listed give nothing; no file content is read.
WatchSnapshot snapshot_question_cards(const std::filesystem::path& registry);

// The period-close records under the bookkeeping folder: run.md and the
// items/*.md of each of its run folders.
WatchSnapshot snapshot_bookkeeping(const std::filesystem::path& bookkeeping);

// <registry>/<identity id>/questions; none for an id that is not one plain
// file name (empty, "..", a "/" or a leading "." would leave the registry).
std::optional<std::filesystem::path> identity_questions_dir(const std::filesystem::path& registry,
                                                            std::string_view identity_id);

// The questions folder of the configuration's active identity; none when no
// identity is active or its id is not a plain file name.
std::optional<std::filesystem::path> active_questions_dir(const models::AppConfig& config);

// Which cards a walk visits.
struct CardWalkOptions {
  // Only this identity's cards (refused, so nothing visited, when it is not a
  // plain file name); every identity folder's cards when none.
  std::optional<std::string> identity;
};

// Visits the text of every readable card (a regular ".md" file directly in a
// questions folder, a leading byte-order mark removed), in path order within
// each folder. `visit` returns false to end the walk. Folders that cannot be
// listed and cards that cannot be read are passed over.
using CardVisit = std::function<bool(const std::filesystem::path& card, const std::string& text)>;
void walk_question_cards(const std::filesystem::path& registry, const CardWalkOptions& options, const CardVisit& visit);

// A card that lies directly in a folder named "questions" is in scope when no
// scope set is given, or when the set holds the name of the folder that holds
// that "questions" folder. Every other path is in scope.
bool question_card_in_scope(const std::filesystem::path& card, const std::optional<std::set<std::string>>& scope);

// Modification time in nanoseconds since 1970 (links followed); 0 when it
// cannot be read or lies before 1970.
std::uint64_t file_mtime_nanos(const std::filesystem::path& path);

// The front-matter fields that mark a card as taken by a run, in the order
// they are written, each value already a YAML double-quoted scalar:
// taken_by_run (the run's name) and taken_on (this machine's name). The card
// updater of the questions watcher writes them into the card.
std::vector<std::pair<std::string, std::string>> question_card_taken_fields(std::string_view run_name);

// The message that carries a card's answer into the live agent session, from
// the card's front matter (its `question`, cut to 140 characters, and its
// `answer`; a missing key or a value that is not a text counts as empty).
std::string answer_delivery_message(const codec::yaml::Value& front_matter);

}  // namespace qm::vault
