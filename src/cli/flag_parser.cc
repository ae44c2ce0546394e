#include "cli/flag_parser.h"

#include <algorithm>
#include <optional>

#include "core/quote.h"

namespace cfg {

namespace {

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False")
    return false;
  return std::nullopt;
}

FlagParse failed(std::string message) { return {FlagParse::kFailed, std::move(message)}; }

}  // namespace

FlagParse parseFlags(const std::vector<std::string>& args, const std::vector<FlagDef>& flags) {
  FlagParse done;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string_view name(arg);
    name.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failed("bad flag syntax: " + arg);
    }
    ++i;

    std::optional<std::string_view> value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    const FlagDef* flag = nullptr;
    for (const FlagDef& f : flags) {
      if (f.name == name ||
          std::find(f.aliases.begin(), f.aliases.end(), name) != f.aliases.end()) {
        flag = &f;
        break;
      }
    }
    if (flag == nullptr) {
      if (name == "help" || name == "h") return {FlagParse::kHelp, {}};
      return failed("flag provided but not defined: -" + std::string(name));
    }
    if (!flag->refusal.empty()) return failed(flag->refusal);
    done.seen.push_back({static_cast<size_t>(flag - flags.data()), std::string(name)});

    if (flag->boolean != nullptr) {
      if (!value) {
        *flag->boolean = true;
        continue;
      }
      std::optional<bool> b = parseBool(*value);
      if (!b) {
        return failed("invalid boolean value " + quoteText(*value) + " for -" + std::string(name) +
                      ": parse error");
      }
      *flag->boolean = *b;
      continue;
    }

    if (!value) {
      if (i >= args.size()) return failed("flag needs an argument: -" + std::string(name));
      value = args[i];
      ++i;
    }
    if (flag->check) {
      if (std::string reason = flag->check(*value); !reason.empty()) {
        return failed("invalid value " + quoteText(*value) + " for flag -" + std::string(name) +
                      ": " + reason);
      }
    }
    if (flag->list != nullptr) {
      flag->list->emplace_back(*value);
    } else {
      *flag->text = std::string(*value);
    }
  }
  done.next = i;
  return done;
}

}  // namespace cfg
