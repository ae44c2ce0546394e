// The dotenv line format: one NAME=VALUE line per setting, in the order
// given. Unless raw, a value holding a space, tab, line break, quote, number
// sign, backquote, dollar sign or backslash is written in double quotes with
// backslash escapes; every other value, and every name, is written as is.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "record/setting.h"

namespace cfg {

// True when `value` holds at least one of the ten bytes that need quoting.
bool needsQuoting(std::string_view value);

// The text written after the equals sign: the value itself, or, when it
// needs quoting, the value between double quotes with backslash, double
// quote, LF and CR escaped as \\, \", \n and \r.
std::string formatEnvValue(std::string_view value);

// The whole file: each line ends with one LF; an empty list gives "\n".
std::string buildEnvContent(const SettingList& settings, bool raw);

}  // namespace cfg
