// The Azure CLI's `config` file read as the CLI reads it: az hands the file
// to Python's configparser (ConfigParser() with its defaults, the text
// decoded as UTF-8), so this follows those rules, and refuses what makes az
// itself fail at start. Pure; safe from any thread.
//
//  - Lines end at LF, CRLF or a lone CR (Python's universal newlines).
//  - "[NAME]" opens a section, NAME compared exactly; "[DEFAULT]" holds
//    options that every section has unless it sets them itself.
//  - "option = value" or "option : value", split at the first "=" or ":";
//    option names without letter case; blanks around both trimmed
//    (Python's blanks: ASCII space, tab, the line and form feeds, the
//    separators U+001C to U+001F, and the Unicode spaces).
//  - A line whose first non-blank character is "#" or ";" is a comment;
//    there are no comments after a value.
//  - A line indented deeper than its option's continues the value (joined
//    with LF); empty lines between count as empty lines of the value, and
//    the value's trailing blanks and empty lines are dropped.
//  - Values are read through configparser's interpolation: "%%" is "%",
//    "%(other)s" the value of another option of the section (or of
//    [DEFAULT]); any other "%" is an error.
//  - The file fails as a whole (az stops with a traceback) on: text that is
//    not UTF-8, text before the first section (a byte-order mark at
//    the start is text before it), a line that is neither a section, an
//    option nor a comment, an empty option name, a section given twice, an
//    option given twice in one section.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace cfg {

class CliConfigFile {
 public:
  // The file's whole text, or the first reason it cannot be read, as
  // "line N: ...".
  static Result<CliConfigFile> parse(std::string_view text);

  // The value of `option` in `section` as configparser's get() gives it:
  // nullopt when the file has no such section, or the section (with
  // [DEFAULT]) no such option; an error when its interpolation fails.
  Result<std::optional<std::string>> get(std::string_view section, std::string_view option) const;

 private:
  // Option names in lower case; values as read, before interpolation.
  using Options = std::map<std::string, std::string, std::less<>>;
  std::map<std::string, Options, std::less<>> sections_;
  Options defaults_;
};

}  // namespace cfg
