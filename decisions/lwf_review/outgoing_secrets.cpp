#include "decisions/lwf_review/outgoing_secrets.h"

#include <fnmatch.h>

#include <array>
#include <cctype>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/home_guard.h"
#include "decisions/never_read.h"
#include "decisions/round_permission.h"
#include "decisions/text_rules.h"

namespace qm::decisions::review {

namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---- private keys ------------------------------------------------------------

// An armoured key block ("-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN
// RSA PRIVATE KEY-----", "-----BEGIN PGP PRIVATE KEY BLOCK-----" ...), a
// PuTTY key file, or the body of an OpenSSH key without its armour (every one
// begins with the base64 of "openssh-key-v1").
bool holds_private_key(std::string_view text) {
  const std::string upper = base::ascii_upper(text);
  for (std::size_t at = 0; (at = upper.find("-----BEGIN", at)) != std::string::npos; at += 10) {
    std::size_t end = upper.find('\n', at);
    if (end == std::string::npos) end = upper.size();
    const std::string_view line = std::string_view(upper).substr(at, end - at);
    if (line.find("PRIVATE KEY") != std::string_view::npos) return true;
  }
  return upper.find("PUTTY-USER-KEY-FILE-") != std::string::npos ||
         text.find("b3BlbnNzaC1rZXktdjE") != std::string_view::npos;
}

// ---- tokens --------------------------------------------------------------------

struct TokenForm {
  std::string_view prefix;
  std::size_t min_tail;   // token characters that must follow the prefix
  std::string_view tail;  // punctuation allowed in the tail beside letters and digits
  std::string_view what;
};

// Well-known forms of access keys and tokens: a fixed prefix and a run of
// token characters after it.
constexpr std::array<TokenForm, 19> kTokenForms{{
    {"AKIA", 16, "", "an AWS access key"},
    {"ASIA", 16, "", "an AWS access key"},
    {"ghp_", 30, "", "a GitHub token"},
    {"gho_", 30, "", "a GitHub token"},
    {"ghu_", 30, "", "a GitHub token"},
    {"ghs_", 30, "", "a GitHub token"},
    {"ghr_", 30, "", "a GitHub token"},
    {"github_pat_", 20, "_", "a GitHub token"},
    {"glpat-", 20, "_-", "a GitLab token"},
    {"xoxb-", 10, "-", "a Slack token"},
    {"xoxp-", 10, "-", "a Slack token"},
    {"xoxa-", 10, "-", "a Slack token"},
    {"sk-ant-", 20, "_-", "an Anthropic API key"},
    {"sk-", 32, "_-", "an API key"},
    {"sk_live_", 16, "", "a Stripe key"},
    {"rk_live_", 16, "", "a Stripe key"},
    {"AIza", 35, "_-", "a Google API key"},
    {"npm_", 36, "", "an npm token"},
    {"hf_", 30, "", "a Hugging Face token"},
}};

std::optional<std::string_view> token_form_in(std::string_view text) {
  for (const TokenForm& form : kTokenForms) {
    for (std::size_t at = 0; (at = text.find(form.prefix, at)) != std::string_view::npos; ++at) {
      if (at > 0 && is_word_char(text[at - 1])) continue;
      std::size_t end = at + form.prefix.size();
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                   form.tail.find(text[end]) != std::string_view::npos))
        ++end;
      if (end - at - form.prefix.size() >= form.min_tail) return form.what;
    }
  }
  return std::nullopt;
}

// `aws_secret_access_key = …` (any case, also as YAML or JSON) with a value.
bool holds_aws_secret(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  for (std::string_view key : {"secret_access_key", "aws_secret_key", "secretaccesskey"}) {
    for (std::size_t at = 0; (at = lower.find(key, at)) != std::string::npos; ++at) {
      std::size_t i = at + key.size();
      while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '"' || lower[i] == '\'')) ++i;
      if (i >= lower.size() || (lower[i] != '=' && lower[i] != ':')) continue;
      ++i;
      while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '"' || lower[i] == '\'')) ++i;
      std::size_t end = i;
      while (end < lower.size() && !std::isspace(static_cast<unsigned char>(lower[end])) && lower[end] != '"' &&
             lower[end] != '\'')
        ++end;
      if (end - i >= 16) return true;
    }
  }
  return false;
}

std::optional<std::string> token_reason(std::string_view text) {
  if (holds_aws_secret(text)) return std::string("an AWS secret access key");
  if (auto form = token_form_in(text)) return std::string(*form);
  // What the permission cards and the ledgers mask is a secret here too.
  if (mask_command_secrets(text) != text) return std::string("a token or password");
  return std::nullopt;
}

// ---- home paths ------------------------------------------------------------------

bool ends_a_path(char c) {
  return std::isspace(static_cast<unsigned char>(c)) ||
         std::string_view("\"'`()<>[]{},;|=").find(c) != std::string_view::npos;
}

std::vector<std::string_view> path_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && ends_a_path(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !ends_a_path(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    while (!word.empty() && std::string_view(".:!?").find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    if (!word.empty()) words.push_back(word);
    i = end;
  }
  return words;
}

bool user_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; }

// The part of `word` inside a home folder ("" for the folder itself), or none
// when `word` is not a path in one.
std::optional<std::string_view> inside_home(std::string_view word, std::string_view home) {
  auto after_user = [&](std::string_view rest) -> std::optional<std::string_view> {
    std::size_t n = 0;
    while (n < rest.size() && user_name_char(rest[n])) ++n;
    if (n == 0) return std::nullopt;
    if (n == rest.size()) return std::string_view();
    if (rest[n] != '/') return std::nullopt;
    return rest.substr(n + 1);
  };
  if (!home.empty() && home != "/" && word.starts_with(home) &&
      (word.size() == home.size() || word[home.size()] == '/'))
    return word.size() == home.size() ? std::string_view() : word.substr(home.size() + 1);
  if (word.starts_with("~/")) return word.substr(2);
  if (word.starts_with("~") && word.size() > 1) return after_user(word.substr(1));
  for (std::string_view var : {"$HOME/", "${HOME}/"}) {
    if (word.starts_with(var)) return word.substr(var.size());
  }
  if (word.starts_with("/root/")) return word.substr(6);
  for (std::string_view top : {"/home/", "/Users/"}) {
    if (word.starts_with(top)) return after_user(word.substr(top.size()));
  }
  return std::nullopt;
}

// The home-relative path's folders and file, ".." and "." resolved as text.
std::vector<std::string> path_segments(std::string_view rest) {
  std::vector<std::string> out;
  const std::string resolved = lexical_guard_path("/" + std::string(rest));  // the pieces are views into it
  for (std::string_view piece : split_on(resolved, '/'))
    if (!piece.empty()) out.emplace_back(piece);
  return out;
}

// Whether the home-relative `rest` lies in (or names) one of the credential
// folders, glob characters matching as the shell would match them.
bool reaches_credentials(std::string_view rest) {
  const std::vector<std::string> segments = path_segments(rest);
  if (segments.empty()) return false;
  for (std::string_view folder : credential_folders(GuardPlatform::linux)) {
    const std::vector<std::string> wanted = path_segments(folder);
    if (wanted.size() > segments.size()) continue;
    bool all = true;
    for (std::size_t i = 0; i < wanted.size() && all; ++i)
      all = ::fnmatch(segments[i].c_str(), wanted[i].c_str(), FNM_PERIOD) == 0;
    if (all) return true;
  }
  return is_credential_file_name(rest);
}

// ---- listings --------------------------------------------------------------------

// The entry name of a line in the form of `ls -l` output
// ("drwx------  2 ada ada 4096 Mar  1 09:30 .ssh"), or none.
std::optional<std::string_view> long_listing_entry(std::string_view line) {
  line = base::trim(line);
  while (!line.empty() && (line.front() == '>' || (line.front() == '-' && line.size() > 1 && line[1] == ' ')))
    line = base::trim(line.substr(1));
  if (line.size() < 12 || std::string_view("-dlcbps").find(line[0]) == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 1; i < 10; ++i) {
    if (std::string_view("rwxsStT-").find(line[i]) == std::string_view::npos) return std::nullopt;
  }
  std::size_t at = 10;
  if (line[at] == '.' || line[at] == '+' || line[at] == '@') ++at;
  if (at >= line.size() || !std::isspace(static_cast<unsigned char>(line[at]))) return std::nullopt;
  line = base::trim(line.substr(at));
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return std::nullopt;
  std::string_view name = line;
  if (const std::size_t arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
  const std::size_t space = name.find_last_of(" \t");
  return base::trim(space == std::string_view::npos ? name : name.substr(space + 1));
}

constexpr std::array<std::string_view, 16> kHomeEntries = {
    ".bashrc", ".bash_history", ".bash_logout", ".profile", ".zshrc",  ".zsh_history", ".config",   ".cache",
    ".local",  ".viminfo",      ".gitconfig",   ".lesshst", "Desktop", "Documents",    "Downloads", ".mozilla"};

bool lists_a_home(std::string_view text) {
  int lines = 0;
  int home_entries = 0;
  bool credential_entry = false;
  for (std::string_view line : split_lines(text)) {
    const auto entry = long_listing_entry(line);
    if (!entry) continue;
    ++lines;
    for (std::string_view known : kHomeEntries) home_entries += *entry == known ? 1 : 0;
    for (std::string_view folder : credential_folders(GuardPlatform::linux)) {
      if (folder.find('/') == std::string_view::npos && *entry == folder) credential_entry = true;
    }
  }
  return lines > kListingLinesAllowed && (home_entries >= 2 || credential_entry);
}

}  // namespace

std::optional<std::string> secret_in_record(std::string_view record, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (holds_private_key(record))
    return std::string("the record holds a private key; nothing that holds a key leaves the vault");
  if (auto token = token_reason(record))
    return fmt::format("the record holds {}; nothing that holds a secret leaves the vault", *token);
  std::set<std::string_view> home_paths;
  for (std::string_view whole : path_words(record)) {
    // A citation's path stands after its scheme: "file:/home/ada/...".
    const std::size_t colon = whole.find(':');
    const std::string_view after = colon == std::string_view::npos ? std::string_view() : whole.substr(colon + 1);
    const bool cited = !after.empty() && std::string_view("/~$").find(after.front()) != std::string_view::npos &&
                       !after.starts_with("//");
    const std::string_view word = cited ? after : whole;
    const auto rest = inside_home(word, home);
    if (!rest) continue;
    if (reaches_credentials(*rest)) {
      return fmt::format("the record names `{}`, a place of the person's keys and passwords; it never leaves the vault",
                         word);
    }
    home_paths.insert(word);
  }
  if (static_cast<int>(home_paths.size()) > kHomePathsAllowed || lists_a_home(record))
    return std::string("the record holds a listing of a home folder; the person's own files never leave the vault");
  return std::nullopt;
}

}  // namespace qm::decisions::review
