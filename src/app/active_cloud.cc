#include "app/active_cloud.h"

#include <cerrno>

#include "core/ascii.h"
#include "core/clean_path.h"
#include "core/quote.h"

namespace cfg {

namespace {

// The file holds a few short sections; this is far above any real one and
// a bound on what a path that never ends (a link to /dev/zero) can make us hold.
constexpr size_t kMaxConfigBytes = size_t{1} << 20;

constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view trimmed(std::string_view s) { return trim(s, kBlanks); }

}  // namespace

std::optional<std::string> cliCloudName(std::string_view content) {
  std::optional<std::string> name;
  bool inCloud = false;
  // The indentation of the last option line, and whether it was `name` in
  // [cloud]; a more indented line continues that option's value.
  std::optional<size_t> optionIndent;
  bool continuesName = false;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    std::string_view text = trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    size_t indent = line.find_first_not_of(kBlanks);
    if (optionIndent && indent > *optionIndent) {
      if (continuesName) *name += "\n" + std::string(text);
      continue;
    }
    if (text[0] == '[') {
      size_t close = text.rfind(']');
      optionIndent.reset();
      if (close == std::string_view::npos || close < 2) continue;
      inCloud = text.substr(1, close - 1) == "cloud";
      continue;
    }
    size_t delimiter = text.find_first_of("=:");
    if (delimiter == std::string_view::npos) continue;
    optionIndent = indent;
    continuesName = inCloud && asciiLower(trimmed(text.substr(0, delimiter))) == "name";
    if (continuesName) name = std::string(trimmed(text.substr(delimiter + 1)));
  }
  return name;
}

Result<const Cloud*> chooseCloud(std::string_view flag, const Environment& env,
                                 const PasswordHome& passwordHome) {
  if (!flag.empty()) {
    if (const Cloud* cloud = findCloud(flag)) return cloud;
    return Error("unknown cloud " + quoteText(flag));
  }
  // Without a home directory there is no CLI configuration to follow.
  Result<std::string> dir = azureCliDirectory(env, passwordHome);
  if (!dir.ok()) return &publicCloud();
  std::string path = cleanPath(*dir + "/config");
  int openErrno = 0;
  Result<std::string> content = readWholeFile(path, kMaxConfigBytes, &openErrno);
  if (!content.ok()) {
    if (openErrno == ENOENT || openErrno == ENOTDIR) return &publicCloud();
    return Error("cannot read " + path + ": " + content.error().message(), content.error());
  }
  std::optional<std::string> name = cliCloudName(*content);
  if (!name || name->empty()) return &publicCloud();
  if (const Cloud* cloud = findCloud(*name)) return cloud;
  return Error("the Azure CLI's active cloud " + quoteText(*name) + " in " + path +
               " is not one of " + knownCloudNames());
}

}  // namespace cfg
