#include "cli/flag_table.h"

#include <iterator>

#include "cli/output_formats.h"
#include "cli/resource_id.h"
#include "core/cloud.h"

namespace cfg {

namespace {

std::string knownFormat(std::string_view value) {
  if (findOutputFormatName(value)) return {};
  return "must be " + outputFormatList(false);
}

std::string knownCloud(std::string_view value) {
  return findCloud(value) ? std::string() : "must be " + knownCloudNames();
}

// An empty value is a mistake (an unset shell variable), never "any".
std::string notEmpty(std::string_view value) {
  return value.empty() ? "must not be empty" : std::string();
}

std::string webAppId(std::string_view value) {
  if (parseWebAppId(value)) return {};
  return "must be an app's resource ID, " + std::string(kWebAppIdForm);
}

using CL = CommandLine;
using enum FlagKind;

// The first five rows keep the help rows of the first release; the order
// of the others is the help's.
constexpr Flag kFlags[] = {
    {.name = "app",
     .kind = kString,
     .help = "Azure App Service web app name (required)",
     .text = &CL::app},
    {.name = "rg", .kind = kString, .help = "Resource group name (required)", .text = &CL::rg},
    {.name = "o",
     .kind = kString,
     .commands = kExportOnly,
     .help = "Output file path (default \".env\")",
     .text = &CL::o},
    {.name = "raw",
     .commands = kExportOnly,
     .help = "Write values without quoting or escaping",
     .boolean = &CL::raw},
    {.name = "version",
     .commands = kExportOnly,
     .help = "Print version and exit",
     .boolean = &CL::version},
    {.name = "name", .letter = "n", .sameAs = "app", .kind = kString},
    {.name = "resource-group", .letter = "g", .sameAs = "rg", .kind = kString},
    {.name = "ids",
     .kind = kString,
     .help = "Resource ID of the app or slot, in place of -g, -n, --slot and --subscription",
     .text = &CL::ids,
     .check = webAppId},
    {.name = "slot",
     .letter = "s",
     .kind = kString,
     .help = "Deployment slot (default: production)",
     .text = &CL::slot},
    {.name = "subscription",
     .kind = kString,
     .help = "Subscription ID or name (default: detected)",
     .text = &CL::subscription,
     .check = notEmpty},
    {.name = "cloud",
     .kind = kString,
     .help = "Azure cloud (default: the Azure CLI's, else AzureCloud)",
     .text = &CL::cloud,
     .check = knownCloud},
    {.name = "format",
     .kind = kString,
     .commands = kExportOnly,
     .help = "Output format: dotenv (default), json, shell or local-settings",
     .text = &CL::format,
     .check = knownFormat},
    {.name = "connection-strings",
     .help = "Also read connection strings (SQLCONNSTR_<name>, ...)",
     .boolean = &CL::connectionStrings},
    {.name = "only",
     .kind = kList,
     .help = "Keep only the names that match, e.g. 'API_*'",
     .list = &CL::only,
     .check = notEmpty},
    {.name = "exclude",
     .kind = kList,
     .help = "Leave out the names that match",
     .list = &CL::exclude,
     .check = notEmpty},
    {.name = "strict",
     .help = "Write nothing, start nothing, when a reference is unresolved",
     .boolean = &CL::strict},
    {.name = "verbose",
     .help = "Explain failed references, retries and the sign-in",
     .boolean = &CL::verbose},
    {.name = "quiet",
     .letter = "q",
     .help = "No per-setting progress lines and no status line",
     .boolean = &CL::quiet},
    {.name = "progress",
     .commands = kRunOnly,
     .help = "Print the per-setting progress lines too",
     .boolean = &CL::progress},
    {.name = "preserve-env",
     .commands = kRunOnly,
     .help = "Variables already set win over settings",
     .boolean = &CL::preserveEnv},
};

}  // namespace

std::span<const Flag> flagTable() { return kFlags; }

const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const Flag& ownerOf(const Flag& flag) {
  if (flag.sameAs.empty()) return flag;
  return *findFlag(flag.sameAs);  // a test holds every sameAs to a row
}

std::vector<std::string> spellings(const Flag& flag) {
  std::vector<std::string> out;
  if (!flag.letter.empty()) out.push_back("-" + std::string(flag.letter));
  out.push_back((flag.name.size() == 1 ? "-" : "--") + std::string(flag.name));
  return out;
}

bool takes(const Flag& flag, Subcommand command) {
  return (flag.commands & commandBit(command)) != 0;
}

}  // namespace cfg
