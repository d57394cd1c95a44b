// The scripts the window shell runs in its pages: a command's answer handed
// to the page's waiting call, and an application event, through the two
// entry points the page global (ui/page/page-global.js) defines. The web
// view runs a script only when it is valid UTF-8 (one invalid byte and it
// runs nothing, so the page would wait for that answer forever); an answer
// or event that carries text which is not UTF-8 (a file name, a line of a
// file) has each invalid sequence replaced with U+FFFD instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::desktop {

// `answer` is the value's JSON text when `ok`, else the error's text.
std::string answer_script(std::uint64_t call_id, bool ok, std::string_view answer);
// None when the payload is not JSON.
std::optional<std::string> event_script(std::string_view name, std::string_view payload_json);

}  // namespace qm::desktop
