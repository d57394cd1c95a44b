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
// - Memory stays bounded: more than kXmlMostBytesBetweenEvents of input
//   without an element's start or end (one huge tag, comment or text) ends
//   the reading as a syntax error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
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

inline constexpr std::size_t kXmlMostBytesBetweenEvents = std::size_t{64} << 20;

// Fails only when the file cannot be opened or read ("Failed to open XML: …").
Result<XmlReadOutcome> read_xml_events(const std::filesystem::path& file, const XmlStart& on_start,
                                       const XmlEnd& on_end);

// The same reading fed block by block by the caller, for a document that is
// streamed from elsewhere (a member of an archive) and never stored.
//
//   XmlEventFeed feed(on_start, on_end);
//   while (more) if (!feed.feed(block)) break;   // false: syntax error, stop
//   XmlReadOutcome r = feed.finish();
class XmlEventFeed {
 public:
  XmlEventFeed(const XmlStart& on_start, const XmlEnd& on_end,
               std::size_t most_bytes_between_events = kXmlMostBytesBetweenEvents);
  ~XmlEventFeed();
  XmlEventFeed(const XmlEventFeed&) = delete;
  XmlEventFeed& operator=(const XmlEventFeed&) = delete;

  // Parses one block; false once the document has failed (feed no more).
  bool feed(std::string_view block);
  // Ends the document (when it has not failed) and gives the outcome.
  XmlReadOutcome finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm::services::importers
