#include "project/project_file.h"

#include <algorithm>
#include <utility>

#include "cli/output_formats.h"
#include "core/cloud.h"
#include "core/quote.h"
#include "project/toml.h"
#include "project/toml_guard.h"

namespace cfg {

namespace {

SourcePosition positionOf(const toml::source_region& region) {
  return {region.begin.line, region.begin.column};
}

SourcePosition positionOf(const toml::node& node) { return positionOf(node.source()); }

enum class Kind { kText, kBoolean, kList };

// One key a target, or the file's top as a default for every target, may
// set; `targetOnly` keys name one target's own things.
struct Key {
  std::string_view name;
  Kind kind;
  bool targetOnly = false;
  // For a text: why a value is refused, or empty.
  std::string (*check)(std::string_view) = nullptr;
  std::optional<std::string> ProjectSettings::*text = nullptr;
  std::optional<bool> ProjectSettings::*boolean = nullptr;
  std::optional<std::vector<std::string>> ProjectSettings::*list = nullptr;
};

std::string notEmpty(std::string_view value) {
  return value.empty() ? "must not be empty" : std::string();
}

std::string knownFormat(std::string_view value) {
  return findOutputFormatName(value) ? std::string() : "must be " + outputFormatList(false);
}

std::string knownCloud(std::string_view value) {
  return findCloud(value) ? std::string() : "must be " + knownCloudNames();
}

// The long flag names, each with what the flag itself would accept.
const Key kKeys[] = {
    {.name = "app",
     .kind = Kind::kText,
     .targetOnly = true,
     .check = notEmpty,
     .text = &ProjectSettings::app},
    {.name = "resource-group",
     .kind = Kind::kText,
     .check = notEmpty,
     .text = &ProjectSettings::resourceGroup},
    {.name = "subscription",
     .kind = Kind::kText,
     .check = notEmpty,
     .text = &ProjectSettings::subscription},
    {.name = "slot", .kind = Kind::kText, .text = &ProjectSettings::slot},
    {.name = "cloud", .kind = Kind::kText, .check = knownCloud, .text = &ProjectSettings::cloud},
    {.name = "format", .kind = Kind::kText, .check = knownFormat, .text = &ProjectSettings::format},
    {.name = "output",
     .kind = Kind::kText,
     .targetOnly = true,
     .check = notEmpty,
     .text = &ProjectSettings::output},
    {.name = "raw", .kind = Kind::kBoolean, .boolean = &ProjectSettings::raw},
    {.name = "connection-strings",
     .kind = Kind::kBoolean,
     .boolean = &ProjectSettings::connectionStrings},
    {.name = "strict", .kind = Kind::kBoolean, .boolean = &ProjectSettings::strict},
    {.name = "only", .kind = Kind::kList, .check = notEmpty, .list = &ProjectSettings::only},
    {.name = "exclude", .kind = Kind::kList, .check = notEmpty, .list = &ProjectSettings::exclude},
};

const Key* findKey(std::string_view name) {
  for (const Key& k : kKeys) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

Error refused(const toml::node& value, std::string_view key, std::string_view text,
              std::string_view reason) {
  return errorAt(positionOf(value), "invalid value " + quoteText(text) + " for " +
                                        std::string(key) + ": " + std::string(reason));
}

Status readValue(const Key& key, const toml::node& value, ProjectSettings& into) {
  const std::string name(key.name);
  switch (key.kind) {
    case Kind::kText: {
      const auto* text = value.as_string();
      if (!text) return errorAt(positionOf(value), name + " must be a string");
      if (key.check) {
        if (std::string reason = key.check(text->get()); !reason.empty()) {
          return refused(value, name, text->get(), reason);
        }
      }
      into.*key.text = text->get();
      return {};
    }
    case Kind::kBoolean: {
      const auto* flag = value.as_boolean();
      if (!flag) return errorAt(positionOf(value), name + " must be true or false");
      into.*key.boolean = flag->get();
      return {};
    }
    case Kind::kList: {
      const auto* array = value.as_array();
      if (!array) return errorAt(positionOf(value), name + " must be an array of strings");
      std::vector<std::string> items;
      for (const toml::node& item : *array) {
        const auto* text = item.as_string();
        if (!text) return errorAt(positionOf(item), name + " must be an array of strings");
        if (std::string reason = key.check(text->get()); !reason.empty()) {
          return refused(item, name, text->get(), reason);
        }
        items.push_back(text->get());
      }
      into.*key.list = std::move(items);
      return {};
    }
  }
  return {};
}

bool before(const SourcePosition& a, const SourcePosition& b) {
  return std::pair(a.line, a.column) < std::pair(b.line, b.column);
}

using Entry = std::pair<const toml::key*, const toml::node*>;

// A TOML table keeps its keys sorted; the file's order is where each key
// stands, so that the first fault reported is the first in the file.
std::vector<Entry> inFileOrder(const toml::table& table) {
  std::vector<Entry> entries;
  for (const auto& [name, value] : table) entries.emplace_back(&name, &value);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return before(positionOf(a.first->source()), positionOf(b.first->source()));
  });
  return entries;
}

// The keys of a target's table, or of the top when `top`; the top's
// "target" table is the caller's.
Status readSettings(const toml::table& table, bool top, ProjectSettings& into) {
  for (const auto& [keyAt, node] : inFileOrder(table)) {
    const toml::key& name = *keyAt;
    const toml::node& value = *node;
    if (top && name.str() == "target") continue;
    const Key* key = findKey(name.str());
    if (!key) return errorAt(positionOf(name.source()), "unknown key " + quoteText(name.str()));
    if (top && key->targetOnly) {
      return errorAt(positionOf(name.source()),
                     "key " + quoteText(name.str()) + " belongs in a [target.NAME] table");
    }
    if (Status read = readValue(*key, value, into); !read) return read;
  }
  return {};
}

}  // namespace

Error errorAt(SourcePosition at, std::string_view reason) {
  return Error(std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
               std::string(reason));
}

ProjectSettings overlay(const ProjectSettings& under, const ProjectSettings& over) {
  ProjectSettings out = under;
  for (const Key& k : kKeys) {
    switch (k.kind) {
      case Kind::kText:
        if (over.*k.text) out.*k.text = over.*k.text;
        break;
      case Kind::kBoolean:
        if (over.*k.boolean) out.*k.boolean = over.*k.boolean;
        break;
      case Kind::kList:
        if (over.*k.list) out.*k.list = over.*k.list;
        break;
    }
  }
  return out;
}

bool validTargetName(std::string_view name) {
  if (name.empty() || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

Result<Project> readProject(std::string_view text, std::string path) {
  if (std::optional<SourcePosition> at = unsafeForTheParser(text)) {
    return errorAt(*at,
                   "unexpected character: beyond ASCII, only strings and comments may hold one");
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& fault = parsed.error();
    // The parser's reason may quote the file's bytes.
    return errorAt(positionOf(fault.source()), escapeControls(fault.description()));
  }
  const toml::table& root = parsed.table();

  Project project;
  project.path = std::move(path);
  if (Status read = readSettings(root, true, project.defaults); !read) return read.error();

  const toml::node* targets = root.get("target");
  if (!targets) return project;
  const toml::table* table = targets->as_table();
  if (!table)
    return errorAt(positionOf(*targets), "target must be a table of [target.NAME] tables");
  for (const auto& [keyAt, node] : inFileOrder(*table)) {
    const toml::key& name = *keyAt;
    const toml::node& value = *node;
    const toml::table* own = value.as_table();
    if (!own) {
      return errorAt(positionOf(value), "target " + quoteText(name.str()) + " must be a table");
    }
    if (!validTargetName(name.str())) {
      return errorAt(positionOf(name.source()),
                     "target name " + quoteText(name.str()) +
                         " must be letters, digits, '-' and '_', not starting with '-'");
    }
    ProjectTarget target;
    target.name = std::string(name.str());
    target.header = positionOf(*own);
    ProjectSettings settings;
    if (Status read = readSettings(*own, false, settings); !read) return read.error();
    if (!settings.app) {
      return errorAt(target.header, "target " + quoteText(target.name) + " has no app");
    }
    if (const toml::node* output = own->get("output")) target.outputAt = positionOf(*output);
    target.settings = overlay(project.defaults, settings);
    project.targets.push_back(std::move(target));
  }
  return project;
}

}  // namespace cfg
