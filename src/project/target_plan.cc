#include "project/target_plan.h"

#include <algorithm>
#include <map>

#include "cli/output_formats.h"
#include "core/clean_path.h"
#include "core/quote.h"

namespace cfg {

namespace {

// A relative output from the file is the file's directory's business.
std::string outputFromFile(const std::string& projectDir, const std::string& output) {
  if (output == "-" || output.starts_with('/') || projectDir == ".") return output;
  return projectDir == "/" ? "/" + output : projectDir + "/" + output;
}

// What two outputs are compared by: the same file however it is spelled
// lexically ("api/./.env", "api//.env").
std::string sameFileKey(const std::string& output) {
  return output == "-" ? output : cleanPath(output);
}

// The directory the file lies in, as its path reaches it.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Error fileFault(const Project& project, SourcePosition at, std::string_view reason) {
  return Error("Failed to read " + project.path + ": " + errorAt(at, reason).message());
}

}  // namespace

std::string targetNameList(const Project& project) {
  std::string list;
  for (size_t i = 0; i < project.targets.size(); ++i) {
    if (i > 0) list += i + 1 == project.targets.size() ? " and " : ", ";
    list += project.targets[i].name;
  }
  return list;
}

Result<std::vector<PlannedTarget>> planTargets(const Project& project,
                                               const std::vector<std::string>& names,
                                               const ProjectSettings& commandLine) {
  for (const std::string& name : names) {
    const bool known = std::any_of(project.targets.begin(), project.targets.end(),
                                   [&name](const ProjectTarget& t) { return t.name == name; });
    if (!known) {
      return Error(
          "unknown target " + quoteText(name) + ": " + project.path +
          (project.targets.empty() ? " has no targets" : " has " + targetNameList(project)));
    }
  }
  const std::string dir = directoryOf(project.path);
  const std::string projectKey = cleanPath(project.path);

  // Every target of the file is checked, named or not, so that a file
  // that is wrong stays wrong whichever target a run picks.
  std::vector<PlannedTarget> all;
  std::map<std::string, const ProjectTarget*> writers;
  for (const ProjectTarget& target : project.targets) {
    PlannedTarget planned;
    planned.name = target.name;
    planned.settings = overlay(target.settings, commandLine);
    if (!planned.settings.resourceGroup) {
      return fileFault(project, target.header,
                       "target " + quoteText(target.name) + " has no resource-group");
    }
    if (!commandLine.output) {
      const bool own = target.settings.output.has_value();
      const OutputFormatName* format = findOutputFormatName(
          planned.settings.format.value_or(std::string(kOutputFormats[0].name)));
      planned.output = outputFromFile(
          dir, own ? *target.settings.output : std::string(format ? format->defaultPath : ".env"));
      const SourcePosition at = own ? target.outputAt : target.header;
      const std::string key = sameFileKey(planned.output);
      if (key == projectKey) {
        return fileFault(project, at,
                         "target " + quoteText(target.name) + " would write over " + project.path);
      }
      if (auto [first, fresh] = writers.emplace(key, &target); !fresh) {
        return fileFault(project, at,
                         "targets " + quoteText(first->second->name) + " and " +
                             quoteText(target.name) + " both write " + planned.output);
      }
    } else {
      planned.output = *commandLine.output;
    }
    all.push_back(std::move(planned));
  }

  std::vector<PlannedTarget> chosen;
  for (PlannedTarget& planned : all) {
    if (names.empty() || std::find(names.begin(), names.end(), planned.name) != names.end()) {
      chosen.push_back(std::move(planned));
    }
  }
  if (commandLine.output && chosen.size() > 1) {
    return Error("-o names one output for " + std::to_string(chosen.size()) +
                 " targets: name the one target it is for");
  }
  return chosen;
}

}  // namespace cfg
