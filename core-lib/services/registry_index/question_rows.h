// The open-questions list: question cards read from the `entities` table by a
// query of six columns (slug, name, status with "open" in place of none,
// file_path, date_start, date_end), one row per card.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"

namespace qm::index {

struct QuestionListRow {
  std::string slug;
  std::string name;
  std::string status;
  std::string file_path;
  std::optional<std::string> date_start;
  std::optional<std::string> date_end;
};

// The current row of `row`, columns in the order above: a text column must
// hold valid UTF-8 text; the two dates may also be NULL.
Result<QuestionListRow> read_question_row(const Statement& row);

// Every row `query` gives, in its order. A row that cannot be read is left
// out and the next one taken; a failing step ends the list with the rows read
// so far. Never fails.
std::vector<QuestionListRow> collect_question_rows(Statement& query);

}  // namespace qm::index
