// Picks a few members out of a JSON object, for the readers that want one
// or two of an answer's members (a token, an error's code and message)
// rather than the whole record the decoder binds (json/decoder.h). The same
// two rules apply: how names match, and what a member of the wrong type
// does. Pure; safe from any thread.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/decoder.h"
#include "json/json_type.h"
#include "json/parse.h"

namespace cfg {

// A member to pick: its name and the type it must have.
struct JsonWant {
  std::string_view name;
  JsonType type;
};

// The values of the `wanted` members of `obj`, in the order wanted; a null
// pointer where the member is absent or null. Where a key repeats, the last
// one counts (as a later member overwrites an earlier one); with
// JsonNames::kExactThenFolded a key that is no wanted name exactly goes to
// the first wanted name it matches without regard to letter case. A value
// of another type than wanted reads as absent with
// JsonWrongType::kReadsAsMissing, and is the error
//   member "WHEREname" is not an integer
// with kFails. Anything but an object has no members.
Result<std::vector<const JsonValue*>> pickMembers(const JsonValue& obj,
                                                  std::initializer_list<JsonWant> wanted,
                                                  JsonRules rules, std::string_view where = "");

// The one member `name` of `obj` when it is a string, else nullptr: the
// rule of the readers of error bodies and token answers (exact names, a
// value of another type read as absent).
const std::string* stringMember(const JsonValue& obj, std::string_view name);

}  // namespace cfg
