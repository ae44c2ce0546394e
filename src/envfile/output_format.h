// The output formats, one row each: the names and values a format cannot
// carry (and the reason its skip line gives), and the builder of its
// content. The rows are those of the command line's table
// (cli/output_formats.h), name for name and in its order; a test holds the
// two together. Constant data and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "record/setting.h"

namespace cfg {

// Where the content goes, for a format that reads what is already there.
struct FormatTarget {
  bool raw = false;  // --raw: values as they are (dotenv only)
  std::string path;  // the output file; empty for standard output or another stream
};

struct OutputFormat {
  std::string_view name;
  // Why a setting of this name cannot be written, for its skip line;
  // asked before references are resolved, so a skipped one is not.
  // nullptr: every name is carried.
  std::optional<std::string> (*unwritableName)(const Setting&);
  // The same for a value, asked once the values are known; nullptr: every
  // value is carried.
  std::optional<std::string> (*unwritableValue)(const Setting&);
  // The whole content of the records, which are what the two checks let
  // through; an error ends the run before anything is written.
  Result<std::string> (*build)(const SettingList&, const FormatTarget&);
};

std::span<const OutputFormat> outputFormats();

// The row of that exact name, or nullptr.
const OutputFormat* findOutputFormat(std::string_view name);

}  // namespace cfg
