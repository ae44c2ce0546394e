#include "cli/command_line.h"

#include <algorithm>
#include <cstddef>

#include "cli/flag_parser.h"
#include "cli/flag_table.h"
#include "cli/resource_id.h"
#include "cli/usage.h"

namespace cfg {

namespace {

// The table as one command sees it, bound to `cl`: one definition per
// flag, its sameAs rows' names as further names. The export does not know
// the other commands' flags; another command knows the export's but
// refuses them.
std::vector<FlagDef> definitionsFor(CommandLine& cl, const CommandInfo& command) {
  std::vector<FlagDef> defs;
  for (const Flag& f : flagTable()) {
    if (!f.sameAs.empty()) continue;
    const bool taken = takes(f, command.command);
    if (!taken && (command.command == Subcommand::kExport || !takes(f, Subcommand::kExport)))
      continue;
    FlagDef def{.name = f.name};
    if (f.boolean) def.boolean = &(cl.*f.boolean);
    if (f.text) def.text = &(cl.*f.text);
    if (f.list) def.list = &(cl.*f.list);
    if (f.check) def.check = f.check;
    if (!taken) {
      def.refusal =
          "flag -" + std::string(f.name) + " cannot be used with " + std::string(command.word);
    }
    if (!f.letter.empty()) def.aliases.push_back(f.letter);
    for (const Flag& other : flagTable()) {
      if (other.sameAs != f.name) continue;
      def.aliases.push_back(other.name);
      if (!other.letter.empty()) def.aliases.push_back(other.letter);
    }
    defs.push_back(std::move(def));
  }
  return defs;
}

// The command after "--", or why there is none.
std::string takeCommand(const CommandInfo& command, const std::vector<std::string>& args,
                        size_t next, std::vector<std::string>& out) {
  const std::string word(command.word);
  if (next >= args.size() || args[next] != "--") {
    return word + ": missing -- and the command to run";
  }
  if (next + 1 >= args.size()) return word + ": missing the command after --";
  out.assign(args.begin() + static_cast<std::ptrdiff_t>(next) + 1, args.end());
  return {};
}

// "cfgpull run: --app (-n) is required", or empty when both are there.
std::string missingApp(const CommandLine& cl, const CommandInfo& command) {
  std::string missing;
  if (cl.app.empty()) missing = "--app (-n)";
  if (cl.rg.empty()) missing += missing.empty() ? "--rg (-g)" : " and --rg (-g)";
  if (missing.empty()) return {};
  const bool both = cl.app.empty() && cl.rg.empty();
  return "cfgpull " + std::string(command.word) + ": " + missing +
         (both ? " are required" : " is required");
}

// --ids names what these flags would: one or the other, as az has it.
constexpr std::string_view kNamedByIds[] = {"app", "rg", "slot", "subscription"};

}  // namespace

bool CommandLine::isGiven(std::string_view name) const {
  return std::find(given.begin(), given.end(), name) != given.end();
}

CommandLine acceptCommandLine(const std::vector<std::string>& args, std::string_view releaseVersion,
                              std::string_view buildNumber, const Output& out) {
  CommandLine cl;
  const CommandInfo* word = args.empty() ? nullptr : findCommandWord(args[0]);
  const CommandInfo& command = word ? *word : commandInfo(Subcommand::kExport);
  cl.subcommand = command.command;
  const std::vector<std::string> rest(args.begin() + (word ? 1 : 0), args.end());
  const std::vector<FlagDef> defs = definitionsFor(cl, command);

  auto usageFault = [&](const std::string& line) {
    out.err(line + "\n");
    printCommandUsage(command.command, out);
    cl.exitStatus = 2;
    return cl;
  };

  FlagParse parsed = parseFlags(rest, defs);
  if (parsed.outcome == FlagParse::kHelp) {
    printHelp(command.command, out);
    cl.exitStatus = 0;
    return cl;
  }
  if (parsed.outcome == FlagParse::kFailed) return usageFault(parsed.message);
  for (const FlagParse::Seen& s : parsed.seen) {
    if (!cl.isGiven(defs[s.flag].name)) cl.given.push_back(defs[s.flag].name);
  }
  if (cl.version) {
    std::string line = "cfgpull ";
    line += releaseVersion;
    line += '+';
    line += buildNumber;
    line += '\n';
    out.out(line);
    cl.exitStatus = 0;
    return cl;
  }
  if (command.takesCommand) {
    if (std::string fault = takeCommand(command, rest, parsed.next, cl.command); !fault.empty()) {
      return usageFault(fault);
    }
  }
  if (cl.isGiven("ids")) {
    for (const FlagParse::Seen& s : parsed.seen) {
      if (std::find(std::begin(kNamedByIds), std::end(kNamedByIds), defs[s.flag].name) !=
          std::end(kNamedByIds)) {
        return usageFault("flag -ids cannot be used with -" + s.typed);
      }
    }
    // The flag's check has accepted only IDs of that form.
    WebAppId id = *parseWebAppId(cl.ids);
    cl.subscription = std::move(id.subscription);
    cl.rg = std::move(id.resourceGroup);
    cl.app = std::move(id.app);
    cl.slot = std::move(id.slot);
  }
  if (command.needsApp) {
    if (std::string fault = missingApp(cl, command); !fault.empty()) {
      // The export's answer is the first release's: the help alone.
      if (command.command != Subcommand::kExport) return usageFault(fault);
      printUsage(out);
      cl.exitStatus = 1;
      return cl;
    }
  }
  cl.statusLine = !cl.quiet;
  if (command.command == Subcommand::kRun && !cl.progress) cl.quiet = true;
  // The flag's check has accepted only names of the table.
  if (!cl.isGiven("o")) {
    const OutputFormatName& format = *findOutputFormatName(cl.format);
    cl.o = format.toStandardOutput ? "-" : std::string(format.defaultPath);
  }
  return cl;
}

}  // namespace cfg
