#include "core-lib/daemon/state/review_requests.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "base/rfc3339.h"

namespace qm::daemon {

namespace {

struct ReviewList {
  std::mutex mutex;
  std::uint64_t counter = 0;
  std::deque<models::ReviewRequest> requests;
};

ReviewList& review_list() {
  static ReviewList list;
  return list;
}

}  // namespace

models::ReviewRequest add_review_request(std::string kind, std::optional<std::string> title,
                                         std::vector<std::string> files, std::optional<std::string> preview) {
  ReviewList& list = review_list();
  std::lock_guard guard(list.mutex);
  models::ReviewRequest request{++list.counter,   std::move(kind),    std::move(title),
                                std::move(files), std::move(preview), base::now_utc_text()};
  list.requests.push_back(request);
  while (list.requests.size() > kReviewRequestRoom) list.requests.pop_front();
  return request;
}

std::vector<models::ReviewRequest> review_requests_snapshot() {
  ReviewList& list = review_list();
  std::lock_guard guard(list.mutex);
  return {list.requests.begin(), list.requests.end()};
}

}  // namespace qm::daemon
