#include "desktop-app/account/account_signin.h"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>
#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/http_client.h"
#include "base/secure_url.h"
#include "base/text.h"
#include "decisions/text_tables.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

// The bodies sent to the account service.
struct CodeRequestData {
  std::string signup_source;
};
struct CodeRequest {
  bool create_user = false;
  CodeRequestData data;
  std::string email;
};
struct CodeVerifyRequest {
  std::string email, token, type;
};
struct RefreshRequest {
  std::string refresh_token;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::CodeRequestData> = record<desktop::CodeRequestData>(
    "CodeRequestData", field(&desktop::CodeRequestData::signup_source, "signup_source"));
template <>
inline constexpr auto describe<desktop::CodeRequest> = record<desktop::CodeRequest>(
    "CodeRequest", field(&desktop::CodeRequest::create_user, "create_user"), field(&desktop::CodeRequest::data, "data"),
    field(&desktop::CodeRequest::email, "email"));
template <>
inline constexpr auto describe<desktop::CodeVerifyRequest> =
    record<desktop::CodeVerifyRequest>("CodeVerifyRequest", field(&desktop::CodeVerifyRequest::email, "email"),
                                       field(&desktop::CodeVerifyRequest::token, "token").secret_value(),
                                       field(&desktop::CodeVerifyRequest::type, "type"));
template <>
inline constexpr auto describe<desktop::RefreshRequest> = record<desktop::RefreshRequest>(
    "RefreshRequest", field(&desktop::RefreshRequest::refresh_token, "refresh_token").secret_value());
}  // namespace qm::codec

namespace qm::desktop {

namespace {

constexpr std::size_t kReplyCap = 1024 * 1024;

std::string setting(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(base::trim(value)) : std::string();
}

std::string_view product_word(unsigned edition) {
  switch (edition) {
    case 2:
      return "fennickai";
    case 4:
      return "pennyrook";
    case 5:
      return "lurewell";
    case 6:
      return "tallyfern";
    default:
      return "";
  }
}

const json::Value* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr && m->is_string() ? m : nullptr;
}

// A whole number that fits a signed 64-bit value.
std::optional<std::int64_t> whole_i64(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::i64) return v->as_i64();
  if (v->kind() == json::Kind::u64 &&
      v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

struct Exchange {
  int status = 0;
  std::string body;
};

// One POST to the service, within the time limit; a transport failure is the
// HTTP client's text.
qm::Result<Exchange> post_to_service(const AccountState& state, const AccountEndpoint& endpoint, std::string_view path,
                                     const std::string& body) {
  base::HttpRequest request = base::HttpRequest::json("POST", endpoint.base + std::string(path), body);
  request.headers.push_back({"apikey", endpoint.public_key});
  const auto limit = state.time_limit.load();
  base::HttpClient client({.connect_timeout = limit, .timeout = limit});
  auto reply = client.send(request);
  if (!reply) return qm::fail(reply.error().display());
  Exchange out{reply->status(), {}};
  while (true) {
    auto piece = reply->next_piece();
    if (!piece) return qm::fail(piece.error().display());
    if (piece->kind != base::BodyPiece::Kind::data) break;
    if (out.body.size() + piece->data.size() > kReplyCap)
      return qm::fail(std::string("the account service's reply is too large"));
    out.body.append(piece->data);
  }
  return out;
}

// The exchange's body as JSON, or the text of its failure.
qm::Result<json::Value> token_request(const AccountState& state, const AccountEndpoint& endpoint, std::string_view path,
                                      const std::string& body) {
  auto sent = post_to_service(state, endpoint, path, body);
  if (!sent) return qm::fail(sent.error());
  if (sent->status < 200 || sent->status >= 300) return qm::fail(account_error_text(sent->status, sent->body));
  auto value = json::parse(sent->body);
  if (!value) return qm::fail(value.error().display());
  return std::move(*value);
}

std::int64_t now_secs() { return static_cast<std::int64_t>(unix_now_secs()); }

std::string shell_word(const decisions::TextLocale& locale, std::string_view key) {
  return decisions::lookup_ui_word("shell", key, locale).value_or("");
}

// Keeps a rotated sign-in; one that cannot be stored stays in memory, so the
// next refresh still has a live token, and its failure is the call's.
qm::Result<void> keep_rotated(AccountState& state, const StoredSignIn& stored) {
  auto kept = save_stored_sign_in(stored);
  auto held = state.session.lock();
  if (held.damaged()) return qm::fail(std::string(kDamagedAccountState));
  if (kept) {
    held->unsaved.reset();
    held->unsaved_error.clear();
    return {};
  }
  held->unsaved = stored;
  held->unsaved_error = "the new sign-in could not be kept on this computer: " + kept.error().display();
  return qm::fail(held->unsaved_error);
}

}  // namespace

std::optional<AccountEndpoint> account_service_endpoint(unsigned edition) {
  const std::string_view word = product_word(edition);
  if (word.empty()) return std::nullopt;
  std::string upper(word);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string base = setting("QM_ACCOUNT_" + upper + "_URL");
  const std::string key = setting("QM_ACCOUNT_" + upper + "_KEY");
  // Codes and tokens travel only encrypted, or stay on this machine.
  if (base.empty() || key.empty() || !base::is_https_or_loopback_http(base)) return std::nullopt;
  while (base.ends_with('/')) base.pop_back();
  return AccountEndpoint{base, key, setting("QM_ACCOUNT_" + upper + "_SITE"), std::string(word)};
}

AccountState& account_state(StateTables& tables) { return tables.get<AccountState>(); }

qm::Result<std::optional<AccountTokens>> copy_account_tokens(AccountState& state) {
  auto held = state.tokens.lock();
  if (held.damaged()) return qm::fail(std::string(kDamagedAccountState));
  return *held;
}

qm::Result<std::optional<std::string>> current_workspace_id(AccountState& state) {
  auto held = state.session.lock();
  if (held.damaged()) return qm::fail(std::string(kDamagedAccountState));
  return held->workspace_id;
}

bool token_due(const std::optional<AccountTokens>& tokens, std::int64_t now) {
  if (!tokens || !tokens->expires_at) return true;
  return *tokens->expires_at - now < 300;
}

bool valid_email(std::string_view e) {
  const std::size_t at = e.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = e.substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.')) return false;
  if (e.ends_with('.')) return false;
  return e.find(' ') == std::string_view::npos;
}

std::string account_error_text(int status, std::string_view body) {
  auto value = json::parse(body);
  if (value) {
    if (const json::Value* d = string_member(*value, "error_description")) return std::string(d->as_string().view());
    if (const json::Value* m = string_member(*value, "msg")) return std::string(m->as_string().view());
  }
  return fmt::format("HTTP {}", status);
}

qm::Result<TokenReply> parse_token_reply(AccountState& state, const json::Value& reply, std::int64_t now) {
  const json::Value* access = string_member(reply, "access_token");
  if (access == nullptr) return qm::fail(std::string("the reply had no access token"));
  const json::Value* refresh = string_member(reply, "refresh_token");
  if (refresh == nullptr) return qm::fail(std::string("the reply had no refresh token"));
  TokenReply out{std::string(access->as_string().view()), std::string(refresh->as_string().view()), std::nullopt};
  if (auto at = whole_i64(reply.find("expires_at"))) {
    out.expires_at = *at;
  } else if (auto in = whole_i64(reply.find("expires_in"))) {
    // A lifetime past the end of time is no expiry anyone can wait for.
    if (*in <= std::numeric_limits<std::int64_t>::max() - now) out.expires_at = now + *in;
  }
  auto held = state.tokens.lock();
  if (held.damaged()) return qm::fail(std::string(kDamagedAccountState));
  *held = AccountTokens{out.access_token, out.expires_at};
  return out;
}

qm::Result<void> account_send_code(AccountState& state, std::string_view email) {
  auto endpoint = account_service_endpoint(kTallyfernEdition);
  if (!endpoint) return qm::fail(std::string(kNoAccountText));
  const std::string address(base::trim(email));
  if (!valid_email(address)) return qm::fail(std::string("invalid-email"));
  const CodeRequest body{.create_user = true, .data = {.signup_source = "app_windows"}, .email = address};
  auto sent = post_to_service(state, *endpoint, "/auth/v1/otp", codec::to_json_text(body));
  if (!sent) return qm::fail(sent.error());
  if (sent->status < 200 || sent->status >= 300) return qm::fail(account_error_text(sent->status, sent->body));
  return {};
}

qm::Result<void> account_verify(AccountState& state, std::string_view email, std::string_view code) {
  auto endpoint = account_service_endpoint(kTallyfernEdition);
  if (!endpoint) return qm::fail(std::string(kNoAccountText));
  const std::string address(base::trim(email));
  const CodeVerifyRequest body{.email = address, .token = std::string(base::trim(code)), .type = "email"};
  auto reply = token_request(state, *endpoint, "/auth/v1/verify", codec::to_json_text(body));
  if (!reply) return qm::fail(reply.error());
  auto tokens = parse_token_reply(state, *reply, now_secs());
  if (!tokens) return qm::fail(tokens.error());
  if (auto kept = save_stored_sign_in({address, tokens->refresh_token}); !kept) return qm::fail(kept.error());
  {
    auto held = state.session.lock();
    if (held.damaged()) return qm::fail(std::string(kDamagedAccountState));
    held->unsaved.reset();
    held->unsaved_error.clear();
  }
  append_app_log("account", "signed in with an emailed code");
  return {};
}

std::optional<StoredSignIn> signed_in_account(AccountState& state) {
  {
    auto held = state.session.lock();
    if (!held.damaged() && held->unsaved) return held->unsaved;
  }
  return load_stored_sign_in();
}

qm::Result<TokenReply> refresh_account_tokens(AccountState& state, const AccountEndpoint& endpoint,
                                              const StoredSignIn& given) {
  std::lock_guard refreshing(state.refresh_lock);
  // Another refresh may have rotated the token while this one waited.
  const StoredSignIn in_use = signed_in_account(state).value_or(given);
  const RefreshRequest body{.refresh_token = in_use.refresh_token};
  auto reply = token_request(state, endpoint, "/auth/v1/token?grant_type=refresh_token", codec::to_json_text(body));
  if (!reply) return qm::fail(reply.error());
  auto tokens = parse_token_reply(state, *reply, now_secs());
  if (!tokens) return qm::fail(tokens.error());
  // The new tokens are in effect even when they cannot be kept; the account
  // screen then shows why (account_screen).
  if (auto kept = keep_rotated(state, {in_use.email, tokens->refresh_token}); !kept)
    append_app_log("account", kept.error().display());
  return tokens;
}

void forget_account_sign_in(AccountState& state) {
  delete_stored_sign_in();
  {
    auto held = state.tokens.lock();
    *held = std::nullopt;
  }
  {
    auto held = state.session.lock();
    *held = AccountSession{};
  }
  append_app_log("account", "signed out");
}

AccountScreenReply account_screen(AccountState& state, std::string_view locale) {
  // The stored choice of language first; the page's tag only without one.
  const decisions::TextLocale words = load_ui_words(std::string(locale));
  auto endpoint = account_service_endpoint(kTallyfernEdition);
  std::optional<StoredSignIn> stored = endpoint ? signed_in_account(state) : std::nullopt;
  std::optional<std::string> error;
  if (stored) {
    // A rotated token still waiting to be kept: keep it now, or say why not.
    std::optional<std::string> problem;
    bool unsaved = false;
    {
      auto held = state.session.lock();
      if (held.damaged())
        problem = std::string(kDamagedAccountState);
      else
        unsaved = held->unsaved.has_value();
    }
    if (unsaved) {
      if (auto kept = keep_rotated(state, *stored); !kept) problem = kept.error().display();
    }
    if (!problem) {
      if (auto tokens = copy_account_tokens(state); !tokens) {
        problem = tokens.error().display();
      } else if (token_due(*tokens, now_secs())) {
        // Only a token that is due is refreshed: each refresh spends one.
        if (auto fresh = refresh_account_tokens(state, *endpoint, *stored); !fresh) problem = fresh.error().display();
      }
    }
    if (!problem) {
      auto held = state.session.lock();
      if (!held.damaged() && held->unsaved) problem = held->unsaved_error;
    }
    if (problem) error = *problem;
  }
  AccountWords w{
      .closing_line = "Your deals never reach our servers.",
      .code_label = shell_word(words, "signin_code"),
      .code_sent = shell_word(words, "signin_code_sent"),
      .different_address = shell_word(words, "signin_different_address"),
      .email_invalid = shell_word(words, "signin_email_invalid"),
      .email_label = shell_word(words, "signin_email"),
      .email_me_code = shell_word(words, "signin_email_me_code"),
      .email_prompt = shell_word(words, "signin_email_prompt"),
      .favour_not_saved = shell_word(words, "account_favour_not_saved"),
      .favour_title = "",
      .link_note = shell_word(words, "signin_link_note"),
      .sign_in = shell_word(words, "signin_sign_in"),
      .sign_in_hint = "If you were invited to a team, use the address the invite went to.",
      .sign_out = shell_word(words, "account_sign_out"),
      .signed_out_heading = "Sign in with your work email",
      .title = shell_word(words, "account_title"),
  };
  if (stored)
    w.signed_in_as =
        decisions::fill_for_display(shell_word(words, "account_signed_in_as"), {{"email", stored->email}}, words);
  return AccountScreenReply{.can_sign_in = endpoint.has_value(),
                            .email = stored ? std::optional<std::string>(stored->email) : std::nullopt,
                            .error = std::move(error),
                            .signed_in = stored.has_value(),
                            .words = std::move(w)};
}

}  // namespace qm::desktop
