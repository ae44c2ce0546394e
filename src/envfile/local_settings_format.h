// The local-settings output format: the local.settings.json that Azure
// Functions Core Tools and the Functions host read when a function app runs
// on a developer's machine. {"IsEncrypted": false, "Values": {NAME: VALUE}},
// the values as strings; connection strings under "ConnectionStrings" by
// their own names, each as {"ConnectionString": ..., "ProviderName": TYPE}.
// An existing file is merged: its other members and the values the app does
// not set stay; a file this cannot read safely is refused and left alone.
// Pure functions but for reading the existing file; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "envfile/output_format.h"
#include "record/setting.h"

namespace cfg {

// Why a Values entry cannot be written, for its skip line: the host puts
// Values in the environment, where a name must be non-empty and hold no
// "=" or NUL. Connection strings are not environment variables; every
// name is carried.
std::optional<std::string> localSettingsNameSkipReason(const Setting& s);

// The file's whole text for `records`, merged into `existing` (the text of
// the file it replaces) when there is one. Values and ConnectionStrings
// are written in byte order of their names, the app's entries replacing
// those of the same name; every other member of the file keeps its place,
// and those the file lacks follow them; every number keeps its text
// exactly. Fails, so that nothing is
// written, when `existing` is not a JSON object or nests deeper than
// kMaxExistingDepth, when its IsEncrypted is not false (Core Tools encrypts
// the values with a key only it can use), or when its Values or
// ConnectionStrings is not an object.
Result<std::string> buildLocalSettings(const SettingList& records,
                                       const std::optional<std::string_view>& existing);

// Bounds on an existing file that is merged: far above any real
// local.settings.json, and what keeps a hostile one from making the tool
// hold gigabytes, write back a file thousands of times its size, or run
// out of stack.
constexpr size_t kMaxExistingBytes = size_t{4} << 20;
constexpr size_t kMaxExistingDepth = 64;

// The text of the regular file at `path`, at most kMaxExistingBytes + 1
// bytes of it; nullopt when there is none (or it is not a regular file,
// which the writer then refuses itself). Never blocks on a named pipe.
Result<std::optional<std::string>> readExistingFile(const std::string& path);

// Whether an existing file at `path` can be merged, with the refusal
// buildLocalSettings or the bounds above would give ("the existing file is
// larger than 4194304 bytes; the file is left as it is", "... nested deeper
// than 64 levels; ..."); fine when there is none. For a check before any
// request is made.
Status checkExistingLocalSettings(const std::string& path);

// The row's builder: the file at `target.path` merged, or for standard
// output (an empty path) a file of its own.
Result<std::string> localSettingsContent(const SettingList& records, const FormatTarget& target);

}  // namespace cfg
