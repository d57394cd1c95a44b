// Spellings of one card that card readers have read two ways: a card's text
// with its "status: open" line written otherwise, or the whole text framed
// otherwise (cut to nothing, a byte order mark, "\r\n" line ends, an opening
// of "---:"), each with the one verdict every reader must give it. Tests run
// every road a card's status takes over the same forms.
//
//   for (const CardForm& form : card_forms())
//     write(card, form.of(text));   // text holds the line "status: open"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions::testing {

struct CardForm {
  std::string name;
  bool open = false;  // whether the card waits for the person
  std::string (*make)(std::string_view text) = nullptr;
  std::string of(std::string_view text) const { return make(text); }
};

namespace card_form_detail {

inline std::string with_status(std::string_view text, std::string_view lines) {
  std::string out(text);
  const std::size_t at = out.find("\nstatus: open\n");
  if (at != std::string::npos) out.replace(at + 1, 13, std::string(lines));
  return out;
}

}  // namespace card_form_detail

inline const std::vector<CardForm>& card_forms() {
  using card_form_detail::with_status;
  static const std::vector<CardForm> forms = {
      {"as written", true, [](std::string_view t) { return std::string(t); }},
      {"a comment after the value", true,
       [](std::string_view t) { return with_status(t, "status: open # from the phone\n"); }},
      {"quoted", true, [](std::string_view t) { return with_status(t, "status: \"open\"\n"); }},
      {"a null", true, [](std::string_view t) { return with_status(t, "status: ~\n"); }},
      {"an empty value", true, [](std::string_view t) { return with_status(t, "status:\n"); }},
      {"no status line", true, [](std::string_view t) { return with_status(t, ""); }},
      {"open, then answered", true,
       [](std::string_view t) { return with_status(t, "status: open\nstatus: answered\n"); }},
      {"answered, then open", false,
       [](std::string_view t) { return with_status(t, "status: answered\nstatus: open\n"); }},
      {"answered", false, [](std::string_view t) { return with_status(t, "status: answered\n"); }},
      {"a byte order mark", true, [](std::string_view t) { return "\xEF\xBB\xBF" + std::string(t); }},
      {"\\r\\n line ends", true,
       [](std::string_view t) {
         std::string out;
         for (const char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return out;
       }},
      {"opened by ---:", false, [](std::string_view t) { return "---:" + std::string(t.substr(3)); }},
      {"cut to nothing", false, [](std::string_view) { return std::string(); }},
  };
  return forms;
}

}  // namespace qm::decisions::testing
