#include "core-lib/services/registry_index/question_rows.h"

#include "core-lib/services/registry_index/statement_helpers.h"

namespace qm::index {

Result<QuestionListRow> read_question_row(const Statement& row) {
  RowReader r(row);
  QuestionListRow out{r.text(0), r.text(1), r.text(2), r.text(3), r.optional_text(4), r.optional_text(5)};
  if (r.failed()) return std::unexpected(r.error());
  return out;
}

std::vector<QuestionListRow> collect_question_rows(Statement& query) {
  std::vector<QuestionListRow> rows;
  for (;;) {
    auto more = query.step();
    if (!more || !*more) break;
    if (auto row = read_question_row(query)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace qm::index
