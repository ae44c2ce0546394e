// The one reader of token answers: the JSON that identity endpoints answer
// (Entra ID, every managed identity endpoint) and that the developer tools
// print (az, azd, pwsh). Each peer's answer is a TokenAnswerForm: the
// member that holds the token, the members that may hold its expiry in the
// order they are tried, and the texts of its faults. Members are matched by
// their exact name, as each peer writes it; of repeated names the last
// counts. A fault's text never quotes the answer, which may hold a token.
// Pure; safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "json/parse.h"

namespace cfg {

enum class ExpiryForm {
  kUnixSeconds,     // seconds since the Unix epoch, a number or a text of digits
  kSecondsFromNow,  // seconds from `now`, likewise
  kUsDateTime,      // a text as parseUsDateTime reads it
  kLocalOrRfc3339,  // a text in local time as az prints it, else RFC 3339
  kRfc3339,         // a text
};

struct ExpiryMember {
  std::string_view name;
  ExpiryForm form;
};

struct TokenAnswerForm {
  std::string_view notAnObject;  // the answer is no JSON object
  std::string_view tokenMember;
  std::string_view noToken;  // the token member is missing, empty or not a text
  // Tried in order; the first that reads is the expiry.
  std::span<const ExpiryMember> expiry;
  std::string_view noExpiry;
  ErrorKind noExpiryKind = ErrorKind::kGeneric;
  // When set, the fault when an expiry member is a text that does not read.
  std::string_view unreadableExpiry = {};
};

// The answers of the peers: Entra ID and every managed identity endpoint,
// `az account get-access-token`, `azd auth token` and the PowerShell
// script's line.
extern const TokenAnswerForm kIdentityEndpointAnswer;
extern const TokenAnswerForm kAzureCliAnswer;
extern const TokenAnswerForm kAzdAnswer;
extern const TokenAnswerForm kPowerShellAnswer;

// Reads `answer` by `form`; `now` counts only for kSecondsFromNow.
Result<AccessToken> readTokenAnswer(const JsonValue& answer, const TokenAnswerForm& form,
                                    TimePoint now);
// The same for the text of an answer.
Result<AccessToken> readTokenAnswerText(std::string_view text, const TokenAnswerForm& form,
                                        TimePoint now);

}  // namespace cfg
