// Byte counters of the tool downloads (the managed Node.js runtime's archive
// and the browser installer): the downloads write them from their progress
// callbacks, and the onboarding checks read them to show how much has arrived
// and to see an install that stopped moving. Each value is read on its own,
// so relaxed atomics are enough.
#pragma once

#include <atomic>
#include <cstdint>

namespace qm::integrations {

// The downloaded count of the last progress call of a Node.js archive download.
inline std::atomic<std::uint64_t> node_download_bytes{0};
// A Node.js archive download is running.
inline std::atomic<bool> node_download_active{false};
// The downloaded count of the last progress call of a browser installer download.
inline std::atomic<std::uint64_t> browser_download_bytes{0};
// A browser installer download is running.
inline std::atomic<bool> browser_download_active{false};

// Progress callbacks of those downloads: store `downloaded`; `total` is not used.
inline void record_node_download_bytes(std::uint64_t downloaded, std::uint64_t /*total*/) {
  node_download_bytes.store(downloaded, std::memory_order_relaxed);
}
inline void record_browser_download_bytes(std::uint64_t downloaded, std::uint64_t /*total*/) {
  browser_download_bytes.store(downloaded, std::memory_order_relaxed);
}

}  // namespace qm::integrations
