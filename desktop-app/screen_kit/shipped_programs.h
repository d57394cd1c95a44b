// The programs that ship beside the application's executable.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace qm::desktop {

// A program that ships beside the application's executable (the only place
// looked in: no development folder is searched). A name that is not a plain
// file name is refused. The missing-program text names where it looked.
qm::Result<std::filesystem::path> terminal_helper_path(std::string_view program);

}  // namespace qm::desktop
