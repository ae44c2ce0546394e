// The output formats as the command line knows them: the names --format
// accepts, in the order the help text, the error message and the
// completions list them, and where each writes when -o is not given.
// The formats' builders are envfile's (envfile/output_format.h), one row
// there for each row here; the command line needs only these names, so
// that the launcher answers a wrong --format without linking the builders.
// Constant data and pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

struct OutputFormatName {
  std::string_view name;
  std::string_view defaultPath;  // its file, where one is needed and none is named
  // Without -o on the command line, standard output instead of that file:
  // a program reads it, or a shell evals it.
  bool toStandardOutput = false;
};

// The first is the default format.
inline constexpr OutputFormatName kOutputFormats[] = {
    {"dotenv", ".env"},
    {"json", ".env", true},
    {"shell", ".env", true},
    {"local-settings", "local.settings.json"},
};

// The row of that exact name, or nullptr.
const OutputFormatName* findOutputFormatName(std::string_view name);

// The names joined for a sentence: "dotenv, json, shell or local-settings". With
// `markDefault`, the first is followed by " (default)".
std::string outputFormatList(bool markDefault);

}  // namespace cfg
