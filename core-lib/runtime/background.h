// Fire-and-forget blocking work: a job that a handler starts and answers
// without waiting for (a download, say). It runs on the runtime's pool for
// blocking work; nothing tracks it and nothing stops it.
//
//   spawn_blocking([model] { if (auto p = download(model); !p) log::warn(...); });
//
// Rules: the job owns what it captures; an exception that escapes it is
// logged and dropped.
#pragma once

#include <functional>

namespace qm::runtime {

void spawn_blocking(std::function<void()> job);

}  // namespace qm::runtime
