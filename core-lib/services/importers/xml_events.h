// A streaming reader of XML files of any size: the file is read in blocks and
// each element's start (with its attributes) and end is handed to the caller
// as it passes; nothing of the document is kept. This module is the only one
// that includes expat.
//
//   XmlReadOutcome r = read_xml_events(path, on_start, on_end);   // or the open failure
//   if (r.syntax_error) log::warn(target, "… {}", *r.syntax_error);
//
// Rules a caller must know:
// - A syntax error ends the reading where it was found; what was handed over
//   before it stands, and the error is given back, not failed.
// - The names and values handed over live only for the call; "&" in a value
//   is handed over as "&amp;", as the document writes it.
// - Entity expansion is bounded by expat's own protection against expansion
//   attacks; no external entity or DTD is ever loaded.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services::importers {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

using XmlStart = std::function<void(std::string_view name, std::span<const XmlAttribute> attributes)>;
using XmlEnd = std::function<void(std::string_view name)>;

struct XmlReadOutcome {
  std::optional<std::string> syntax_error;  // "<what> at line L column C"
};

// Fails only when the file cannot be opened or read ("Failed to open XML: …").
Result<XmlReadOutcome> read_xml_events(const std::filesystem::path& file, const XmlStart& on_start,
                                       const XmlEnd& on_end);

}  // namespace qm::services::importers
