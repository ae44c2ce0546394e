#include "cli/usage.h"

#include <string>
#include <vector>

#include "cli/flag_table.h"
#include "cli/output_formats.h"

namespace cfg {

namespace {

constexpr size_t kWidth = 80;
// Flag rows: the names in 10 columns after two spaces, the type word in 9;
// descriptions start here.
constexpr size_t kNameColumn = 10;
constexpr size_t kTypeColumn = 9;
constexpr size_t kDescription = 2 + kNameColumn + kTypeColumn;

// `text` in lines of at most `width` columns after `indent` spaces, broken
// at spaces; a word longer than the line stands alone. The first line
// gets `first` instead of the indent (already written by the caller when
// empty).
std::string wrapped(std::string_view text, size_t indent, const std::string& first) {
  std::string out = first;
  size_t column = first.size();
  bool lineEmpty = true;
  while (!text.empty()) {
    size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (word.empty()) continue;
    if (!lineEmpty && column + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out + "\n";
}

// "run", or "run, check": the commands that take the flag, for the
// export's help.
std::string takenBy(const Flag& f) {
  std::string words;
  for (const CommandInfo& c : kCommands) {
    if (c.word.empty() || !takes(f, c.command)) continue;
    if (!words.empty()) words += ", ";
    words += c.word;
  }
  return words;
}

std::string rowOf(const Flag& f, Subcommand command) {
  std::string names;
  for (const std::string& s : spellings(f)) names += (names.empty() ? "" : ", ") + s;
  const Flag& owner = ownerOf(f);
  const std::string type = owner.kind == FlagKind::kBoolean ? "" : "string";

  std::string description;
  if (!f.sameAs.empty()) {
    description = "Same as --" + std::string(f.sameAs);
  } else {
    description = f.help;
    if (command == Subcommand::kExport && !takes(f, Subcommand::kExport)) {
      // "With run: variables already set win ..."
      if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') {
        description[0] = static_cast<char>(description[0] - 'A' + 'a');
      }
      description = "With " + takenBy(f) + ": " + description;
    }
    if (f.kind == FlagKind::kList) description += " (repeatable)";
  }

  std::string first = "  " + names;
  // A flag with a type word needs a space before it; a boolean's fills
  // its column.
  if (names.size() + (type.empty() ? 0 : 1) <= kNameColumn) {
    first.append(kNameColumn - names.size(), ' ');
    first += type;
    first.append(kTypeColumn - type.size(), ' ');
    return wrapped(description, kDescription, first);
  }
  if (!type.empty()) first += " " + type;
  return first + "\n" + wrapped(description, kDescription, std::string(kDescription, ' '));
}

// Without -o: "dotenv writes .env, json and shell write to standard output
// and local-settings writes local.settings.json", from the formats' table.
std::string defaultOutputs() {
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> groups;
  for (const OutputFormatName& f : kOutputFormats) {
    const std::string_view path = f.toStandardOutput ? "-" : f.defaultPath;
    auto it = groups.begin();
    while (it != groups.end() && it->first != path) ++it;
    if (it == groups.end()) {
      groups.push_back({path, {f.name}});
    } else {
      it->second.push_back(f.name);
    }
  }
  std::string out;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) out += g + 1 == groups.size() ? " and " : ", ";
    const auto& [path, names] = groups[g];
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
      out += names[i];
    }
    out += names.size() > 1 ? " write " : " writes ";
    out += path == "-" ? "to standard output" : std::string(path);
  }
  return out;
}

// Environment rows: the variable in 28 columns. Spaces only.
constexpr std::string_view kIntroduction =
    R"(cfgpull — export Azure web app settings to a .env file

Fetches the application settings of an Azure App Service web app and writes
them to a .env file. Settings that reference Azure Key Vault secrets, written
as @Microsoft.KeyVault(SecretUri=https://...), or App Configuration values
are resolved to the actual values, concurrently, up to 10 at a time, and the
file is written atomically, so that no partial file is ever left behind.

Usage:
)";

constexpr std::string_view kAuthentication = R"(
Authentication:
  Uses the default Azure credential chain, which tries in order:
    1. Environment variables (AZURE_CLIENT_ID, AZURE_CLIENT_SECRET,
       AZURE_TENANT_ID)
    2. Workload identity (Kubernetes, GitHub Actions)
    3. Managed identity (Azure VMs, App Service, Container Apps)
    4. Azure CLI (az login)
    5. Azure Developer CLI (azd auth login)
    6. Azure PowerShell (Connect-AzAccount)

Subscription detection:
  Unless --subscription or --ids names it, the subscription is the first of:
    1. AZURE_SUBSCRIPTION_ID, when it is set
    2. The default subscription in ~/.azure/azureProfile.json (from az login)

Output format:
)";

constexpr std::string_view kOutputFormat =
    "Settings are written as KEY=VALUE lines, sorted by key. Values with spaces, quotes, line "
    "breaks or other special characters are double-quoted and escaped. The file is created with "
    "permissions 0600 (read and write for the owner only) to protect secrets. --format json "
    "writes one JSON object, shell export lines for eval, local-settings the "
    "local.settings.json of Azure Functions Core Tools. Without -o, ";

constexpr std::string_view kClosing = R"(
Environment variables:
  AZURE_SUBSCRIPTION_ID       Overrides subscription detection
  AZURE_CLIENT_ID             Service principal client ID
  AZURE_CLIENT_SECRET         Service principal client secret
  AZURE_TENANT_ID             Service principal tenant ID
  AZURE_LOG_LEVEL             Log level on stderr: verbose, info, warning, error
  AZURE_CONFIG_DIR            Where the Azure CLI keeps azureProfile.json

Examples:
  # Write the settings to .env
  cfgpull --app my-api --rg my-resource-group

  # Write them to another file
  cfgpull --app my-api --rg my-resource-group -o config/.env.production

  # Use a specific subscription
  AZURE_SUBSCRIPTION_ID=00000000-0000-0000-0000-000000000000 \
    cfgpull --app my-api --rg my-resource-group

  # Sign in as a service principal in a build pipeline
  export AZURE_CLIENT_ID=<client-id>
  export AZURE_CLIENT_SECRET=<client-secret>
  export AZURE_TENANT_ID=<tenant-id>
  cfgpull --app my-api --rg my-resource-group

  # Start a command with the settings in its environment, nothing on disk
  cfgpull run --app my-api --rg my-resource-group -- npm start

Documentation:
  https://github.com/cfgpull/cfgpull#readme
)";

std::string buildUsage() {
  std::string text(kIntroduction);
  for (const CommandInfo& c : kCommands) text += "  " + std::string(c.usage) + "\n";
  text += "\nFlags:\n" + flagRows(Subcommand::kExport);
  text += kAuthentication;
  text += wrapped(std::string(kOutputFormat) + defaultOutputs() + ".", 2, "  ");
  text += kClosing;
  return text;
}

// Each line of `text` after two spaces.
std::string indented(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) out += "  ";
    out += line;
    out += '\n';
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return out;
}

}  // namespace

std::string flagRows(Subcommand command) {
  std::string rows;
  for (const Flag& f : flagTable()) {
    if (command == Subcommand::kExport || takes(ownerOf(f), command)) rows += rowOf(f, command);
  }
  return rows;
}

std::string_view usageText() {
  static const std::string text = buildUsage();
  return text;
}

void printUsage(const Output& out) { out.err(usageText()); }

std::string helpText(Subcommand command) {
  if (command == Subcommand::kExport) return std::string(usageText());
  const CommandInfo& c = commandInfo(command);
  std::string text =
      "cfgpull " + std::string(c.word) + " \u2014 " + std::string(c.summary) + "\n\n";
  text += std::string(c.description) + "\n\n";
  text += "Usage:\n  " + std::string(c.usage) + "\n\n";
  text += "Flags:\n" + flagRows(command) + "\n";
  text += "Examples:\n" + indented(c.examples) + "\n";
  text += "Sign-in, subscription detection and environment variables: cfgpull -h\n";
  return text;
}

void printHelp(Subcommand command, const Output& out) { out.err(helpText(command)); }

std::string usageAfterFault(Subcommand command) {
  if (command == Subcommand::kExport) return std::string(usageText());
  const CommandInfo& c = commandInfo(command);
  return "Usage:\n  " + std::string(c.usage) + "\n\nRun 'cfgpull " + std::string(c.word) +
         " -h' for help.\n";
}

void printCommandUsage(Subcommand command, const Output& out) { out.err(usageAfterFault(command)); }

}  // namespace cfg
