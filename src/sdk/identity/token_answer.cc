#include "identity/token_answer.h"

#include <optional>
#include <string>

#include "identity/expiry.h"
#include "json/parse.h"

namespace cfg {

namespace {

std::optional<TimePoint> readExpiry(const JsonValue& value, ExpiryForm form, TimePoint now) {
  switch (form) {
    case ExpiryForm::kUnixSeconds:
      if (auto s = secondsIn(value)) return unixTime(*s);
      return std::nullopt;
    case ExpiryForm::kSecondsFromNow:
      if (auto s = secondsIn(value)) return secondsAfter(now, *s);
      return std::nullopt;
    default:
      break;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  switch (form) {
    case ExpiryForm::kUsDateTime:
      return parseUsDateTime(text);
    case ExpiryForm::kLocalOrRfc3339:
      if (auto t = parseLocalDateTime(text)) return t;
      return parseRfc3339(text);
    default:
      return parseRfc3339(text);
  }
}

// expires_on as a date: the older App Service identity endpoint.
constexpr ExpiryMember kIdentityEndpointExpiry[] = {{"expires_on", ExpiryForm::kUnixSeconds},
                                                    {"expires_on", ExpiryForm::kUsDateTime},
                                                    {"expires_in", ExpiryForm::kSecondsFromNow}};
// expiresOn: local time as az prints it; RFC 3339 in some older Cloud Shell
// images.
constexpr ExpiryMember kAzureCliExpiry[] = {{"expires_on", ExpiryForm::kUnixSeconds},
                                            {"expiresOn", ExpiryForm::kLocalOrRfc3339}};
constexpr ExpiryMember kAzdExpiry[] = {{"expiresOn", ExpiryForm::kRfc3339}};
constexpr ExpiryMember kPowerShellExpiry[] = {{"ExpiresOn", ExpiryForm::kUnixSeconds}};

}  // namespace

constinit const TokenAnswerForm kIdentityEndpointAnswer{
    .notAnObject = "the answer is not a JSON object",
    .tokenMember = "access_token",
    .noToken = "the answer has no access_token",
    .expiry = kIdentityEndpointExpiry,
    .noExpiry = "the answer has no expires_on or expires_in",
    .noExpiryKind = ErrorKind::kUnavailable};
constinit const TokenAnswerForm kAzureCliAnswer{.notAnObject = "not a JSON object",
                                                .tokenMember = "accessToken",
                                                .noToken = "no accessToken",
                                                .expiry = kAzureCliExpiry,
                                                .noExpiry = "no readable expires_on or expiresOn"};
constinit const TokenAnswerForm kAzdAnswer{.notAnObject = "not a JSON object",
                                           .tokenMember = "token",
                                           .noToken = "no token",
                                           .expiry = kAzdExpiry,
                                           .noExpiry = "no expiresOn",
                                           .unreadableExpiry = "expiresOn is not an RFC 3339 time"};
constinit const TokenAnswerForm kPowerShellAnswer{.notAnObject = "no JSON object with a Token",
                                                  .tokenMember = "Token",
                                                  .noToken = "Token is not a text",
                                                  .expiry = kPowerShellExpiry,
                                                  .noExpiry = "no readable ExpiresOn"};

Result<AccessToken> readTokenAnswer(const JsonValue& answer, const TokenAnswerForm& form,
                                    TimePoint now) {
  if (!answer.is_object()) return Error(std::string(form.notAnObject));
  auto token = answer.find(form.tokenMember);
  if (token == answer.end() || !token->is_string() ||
      token->get_ref<const std::string&>().empty()) {
    return Error(std::string(form.noToken));
  }
  bool unreadableText = false;
  for (const ExpiryMember& member : form.expiry) {
    auto value = answer.find(member.name);
    if (value == answer.end()) continue;
    if (auto at = readExpiry(*value, member.form, now)) {
      return AccessToken{token->get<std::string>(), *at};
    }
    unreadableText = unreadableText || value->is_string();
  }
  if (unreadableText && !form.unreadableExpiry.empty()) {
    return Error(std::string(form.unreadableExpiry));
  }
  return Error(std::string(form.noExpiry), form.noExpiryKind);
}

Result<AccessToken> readTokenAnswerText(std::string_view text, const TokenAnswerForm& form,
                                        TimePoint now) {
  // Parse errors are not passed on: their text quotes the answer.
  JsonValue answer = parseJsonAnswer(text);
  if (answer.is_discarded()) return Error(std::string(form.notAnObject));
  return readTokenAnswer(answer, form, now);
}

}  // namespace cfg
