// A project file's bytes, as cfgpull reads them into targets and plans a
// run. What is accepted must make sense as targets, and a target written
// back as `cfgpull init` writes it must read back the same.
#include "project/project_file.h"

#include "input.h"
#include "project/init_file.h"
#include "project/target_plan.h"

namespace {

bool sameSettings(const cfg::ProjectSettings& a, const cfg::ProjectSettings& b) {
  return a.app == b.app && a.resourceGroup == b.resourceGroup && a.subscription == b.subscription &&
         a.slot == b.slot && a.cloud == b.cloud && a.format == b.format && a.output == b.output &&
         a.raw == b.raw && a.connectionStrings == b.connectionStrings && a.strict == b.strict &&
         a.only == b.only && a.exclude == b.exclude;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cfg;
  Result<Project> read = readProject(fuzz::text(data, size), "../cfgpull.toml");
  if (!read) {
    fuzz::require(!read.error().message().empty(), "a refusal says why");
    return 0;
  }
  for (size_t i = 0; i < read->targets.size(); ++i) {
    const ProjectTarget& t = read->targets[i];
    fuzz::require(validTargetName(t.name), "target names are words");
    fuzz::require(t.settings.app && !t.settings.app->empty(), "every target has an app");
    if (i > 0) {
      const SourcePosition& p = read->targets[i - 1].header;
      fuzz::require(
          p.line < t.header.line || (p.line == t.header.line && p.column < t.header.column),
          "targets keep the file's order");
    }
    if (validTargetName(*t.settings.app)) {
      Result<Project> back = readProject(projectFileText(t.settings), "cfgpull.toml");
      fuzz::require(back.ok() && back->targets.size() == 1, "init's file reads back");
      fuzz::require(sameSettings(back->targets[0].settings, t.settings),
                    "init's file reads back the same values");
    }
  }
  Result<std::vector<PlannedTarget>> plan = planTargets(*read, {}, {});
  if (plan) {
    fuzz::require(plan->size() == read->targets.size(), "every target is planned");
    for (const PlannedTarget& t : *plan) {
      fuzz::require(t.settings.resourceGroup.has_value(), "a planned target has a group");
      fuzz::require(!t.output.empty(), "a planned target writes somewhere");
    }
  }
  return 0;
}
