// Facts about this machine and its processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

// The word that names the operating system in the system's texts.
inline constexpr std::string_view kOsWord = "linux";

// The host name as the system reports it (gethostname).
Result<std::string> host_name();

// Whether the machine shows a graphics device a speech engine could compute
// on (a render node under /dev/dri, an NVIDIA or AMD compute device).
bool gpu_device_present();

// Total physical memory in bytes; none when the system does not say.
std::optional<std::uint64_t> total_memory_bytes();

// Whether a process with this id exists (it may belong to another user).
// Ids that name no single process (0, negatives, out of range) answer false.
bool process_is_running(std::int64_t pid);

// The id of this process.
std::int64_t current_process_id();

// The operating system's version for reports: the long text of
// /etc/os-release (PRETTY_NAME, "Debian GNU/Linux 12 (bookworm)"), else the
// short one (VERSION_ID, else the kernel release); none when both are blank.
std::optional<std::string> os_version_text();
// The same choice over given texts, so it can be tried without the machine's.
std::optional<std::string> os_version_text_from(const std::optional<std::string>& long_text,
                                                const std::optional<std::string>& short_text);
// One value of an os-release text (quotes and backslash escapes undone).
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

}  // namespace qm::platform
