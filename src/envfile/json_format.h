// The JSON output format: one object whose members are the settings, in the
// order given, each value a JSON string, the text ending with one LF.
// JSON text is Unicode, so a byte that is not part of well-formed UTF-8
// (in a name or a value) is written as U+FFFD, the same rule by which the
// tool reads every JSON answer; values read from Azure therefore come out
// unchanged. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "record/setting.h"

namespace cfg {

// "{\n  \"NAME\": \"value\",\n ...}\n"; an empty list gives "{}\n".
std::string buildJsonContent(const SettingList& settings);

}  // namespace cfg
