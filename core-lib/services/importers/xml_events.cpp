#include "core-lib/services/importers/xml_events.h"

#include <expat.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qm::services::importers {

namespace {

constexpr std::size_t kBlock = 1 << 20;

struct Context {
  const XmlStart* on_start;
  const XmlEnd* on_end;
  std::vector<XmlAttribute> attributes;
  std::vector<std::string> escaped;  // values whose "&" was written back
};

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* c = static_cast<Context*>(data);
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
  (*c->on_end)(name);
}

// Refuses every external entity: nothing outside the file is read.
int XMLCALL no_external(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

struct Parser {
  XML_Parser p = XML_ParserCreate("UTF-8");
  ~Parser() {
    if (p != nullptr) XML_ParserFree(p);
  }
};

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<XmlReadOutcome> read_xml_events(const std::filesystem::path& file, const XmlStart& on_start,
                                       const XmlEnd& on_end) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(fmt::format("Failed to open XML: {}", std::strerror(errno)));
  Parser parser;
  if (parser.p == nullptr) return fail("Failed to open XML: out of memory");
  Context context{&on_start, &on_end, {}, {}};
  XML_SetUserData(parser.p, &context);
  XML_SetElementHandler(parser.p, start_element, end_element);
  XML_SetExternalEntityRefHandler(parser.p, no_external);
  XML_SetParamEntityParsing(parser.p, XML_PARAM_ENTITY_PARSING_NEVER);

  XmlReadOutcome outcome;
  for (;;) {
    void* buffer = XML_GetBuffer(parser.p, kBlock);
    if (buffer == nullptr) return fail("Failed to open XML: out of memory");
    ssize_t n;
    do {
      n = ::read(in.fd, buffer, kBlock);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      outcome.syntax_error = fmt::format("read error: {}", std::strerror(errno));
      return outcome;
    }
    if (XML_ParseBuffer(parser.p, static_cast<int>(n), n == 0) == XML_STATUS_ERROR) {
      outcome.syntax_error =
          fmt::format("{} at line {} column {}", XML_ErrorString(XML_GetErrorCode(parser.p)),
                      XML_GetCurrentLineNumber(parser.p), XML_GetCurrentColumnNumber(parser.p) + 1);
      return outcome;
    }
    if (n == 0) return outcome;
  }
}

}  // namespace qm::services::importers
