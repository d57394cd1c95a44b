#include "core-lib/services/importers/xml_events.h"

#include <expat.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace qm::services::importers {

namespace {

constexpr std::size_t kBlock = 1 << 20;

struct Context {
  const XmlStart* on_start;
  const XmlEnd* on_end;
  std::vector<XmlAttribute> attributes;
  std::vector<std::string> escaped;  // values whose "&" was written back
  std::size_t since_event = 0;       // bytes fed since the last element event
};

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* c = static_cast<Context*>(data);
  c->since_event = 0;
  c->attributes.clear();
  c->escaped.clear();
  std::size_t count = 0;
  for (const XML_Char** a = attrs; *a != nullptr; a += 2) ++count;
  c->escaped.reserve(count);
  for (const XML_Char** a = attrs; *a != nullptr; a += 2) {
    std::string_view value(a[1]);
    if (value.find('&') != std::string_view::npos) {
      std::string& out = c->escaped.emplace_back();
      for (char ch : value) {
        if (ch == '&') {
          out += "&amp;";
        } else {
          out += ch;
        }
      }
      value = out;
    }
    c->attributes.push_back({a[0], value});
  }
  (*c->on_start)(name, c->attributes);
}

void XMLCALL end_element(void* data, const XML_Char* name) {
  auto* c = static_cast<Context*>(data);
  c->since_event = 0;
  (*c->on_end)(name);
}

// Refuses every external entity: nothing outside the file is read.
int XMLCALL no_external(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

struct XmlEventFeed::State {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  Context context;
  std::size_t most_between;
  std::optional<std::string> error;
  ~State() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  bool parse(const char* data, std::size_t size, bool last) {
    if (error) return false;
    if (parser == nullptr) {
      error = "out of memory";
      return false;
    }
    // Blocks are parsed in slices that an int can count.
    do {
      const std::size_t slice = std::min<std::size_t>(size, kBlock);
      context.since_event += slice;
      const bool final_slice = last && slice == size;
      if (XML_Parse(parser, data, static_cast<int>(slice), final_slice) == XML_STATUS_ERROR) {
        error = fmt::format("{} at line {} column {}", XML_ErrorString(XML_GetErrorCode(parser)),
                            XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1);
        return false;
      }
      if (context.since_event > most_between) {
        error = fmt::format("more than {} bytes without an element's start or end at line {}", most_between,
                            XML_GetCurrentLineNumber(parser));
        return false;
      }
      data += slice;
      size -= slice;
    } while (size > 0);
    return true;
  }
};

XmlEventFeed::XmlEventFeed(const XmlStart& on_start, const XmlEnd& on_end, std::size_t most_bytes_between_events)
    : state_(std::make_unique<State>()) {
  state_->context = Context{&on_start, &on_end, {}, {}, 0};
  state_->most_between = most_bytes_between_events;
  if (state_->parser == nullptr) return;
  XML_SetUserData(state_->parser, &state_->context);
  XML_SetElementHandler(state_->parser, start_element, end_element);
  XML_SetExternalEntityRefHandler(state_->parser, no_external);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlEventFeed::~XmlEventFeed() = default;

bool XmlEventFeed::feed(std::string_view block) { return state_->parse(block.data(), block.size(), false); }

XmlReadOutcome XmlEventFeed::finish() {
  state_->parse(nullptr, 0, true);
  return XmlReadOutcome{state_->error};
}

Result<XmlReadOutcome> read_xml_events(const std::filesystem::path& file, const XmlStart& on_start,
                                       const XmlEnd& on_end) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(fmt::format("Failed to open XML: {}", std::strerror(errno)));
  XmlEventFeed feed(on_start, on_end);
  std::vector<char> buffer(kBlock);
  for (;;) {
    ssize_t n;
    do {
      n = ::read(in.fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return XmlReadOutcome{fmt::format("read error: {}", std::strerror(errno))};
    if (n == 0) return feed.finish();
    if (!feed.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return feed.finish();
  }
}

}  // namespace qm::services::importers
