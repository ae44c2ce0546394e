// The output formats the records can be written in: the dotenv lines of
// env_format.h (the default), one JSON object, or shell export lines.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "record/setting.h"

namespace cfg {

enum class OutputFormat { dotenv, json, shell };

// "dotenv", "json" or "shell", exactly; nullopt for anything else.
std::optional<OutputFormat> parseOutputFormat(std::string_view name);

// The whole content in `format`; `raw` applies to dotenv only.
std::string buildContent(const SettingList& settings, OutputFormat format, bool raw);

}  // namespace cfg
