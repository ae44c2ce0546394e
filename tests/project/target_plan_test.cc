#include "project/target_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfg {
namespace {

Project projectOf(std::string_view text, std::string path = "cfgpull.toml") {
  Result<Project> read = readProject(text, std::move(path));
  EXPECT_TRUE(read) << read.error().message();
  return read ? *read : Project{};
}

const char kThree[] = R"(resource-group = "rg"
[target.api]
app = "shop-api"
output = "api/.env"
[target.worker]
app = "shop-worker"
format = "json"
[target.functions]
app = "shop-func"
format = "local-settings"
)";

TEST(TargetPlan, WritesRelativeToTheFilesDirectoryAsReachedFromHere) {
  struct Case {
    std::string path;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"cfgpull.toml", {"api/.env", ".env", "local.settings.json"}},
      {"../../cfgpull.toml", {"../../api/.env", "../../.env", "../../local.settings.json"}},
      {"/srv/shop/cfgpull.toml",
       {"/srv/shop/api/.env", "/srv/shop/.env", "/srv/shop/local.settings.json"}},
      {"/cfgpull.toml", {"/api/.env", "/.env", "/local.settings.json"}},
  };
  for (const Case& c : cases) {
    Result<std::vector<PlannedTarget>> plan = planTargets(projectOf(kThree, c.path), {}, {});
    ASSERT_TRUE(plan) << plan.error().message();
    std::vector<std::string> outputs;
    for (const PlannedTarget& t : *plan) outputs.push_back(t.output);
    EXPECT_EQ(outputs, c.outputs) << c.path;
  }
}

TEST(TargetPlan, AbsoluteOutputsAndStandardOutputStayAsTheFileHasThem) {
  const Project p = projectOf(R"(resource-group = "rg"
[target.a]
app = "a"
output = "/tmp/a.env"
[target.b]
app = "b"
output = "-"
)",
                              "sub/cfgpull.toml");
  Result<std::vector<PlannedTarget>> plan = planTargets(p, {}, {});
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ((*plan)[0].output, "/tmp/a.env");
  EXPECT_EQ((*plan)[1].output, "-");
}

TEST(TargetPlan, TheCommandLineWinsOverTheTargetWhichWinsOverTheDefaults) {
  const Project p = projectOf(R"(resource-group = "file-rg"
slot = "staging"
[target.api]
app = "shop-api"
slot = "blue"
raw = true
)");
  ProjectSettings flags;
  flags.resourceGroup = "flag-rg";
  flags.raw = false;
  flags.format = "local-settings";
  Result<std::vector<PlannedTarget>> plan = planTargets(p, {}, flags);
  ASSERT_TRUE(plan) << plan.error().message();
  const ProjectSettings& s = (*plan)[0].settings;
  EXPECT_EQ(s.resourceGroup, "flag-rg");
  EXPECT_EQ(s.slot, "blue");
  EXPECT_EQ(s.raw, false);
  // The format's own file, since neither the file nor the flags name one.
  EXPECT_EQ((*plan)[0].output, "local.settings.json");

  flags.output = "out/x.env";  // typed on the command line: from here, not the file
  Result<std::vector<PlannedTarget>> typed = planTargets(
      projectOf("resource-group = \"rg\"\n[target.api]\napp = \"a\"\n", "../cfgpull.toml"), {},
      flags);
  ASSERT_TRUE(typed) << typed.error().message();
  EXPECT_EQ((*typed)[0].output, "out/x.env");
}

TEST(TargetPlan, NamedTargetsComeInTheFilesOrder) {
  Result<std::vector<PlannedTarget>> plan =
      planTargets(projectOf(kThree), {"functions", "api", "functions"}, {});
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ((*plan)[0].name, "api");
  EXPECT_EQ((*plan)[1].name, "functions");
}

TEST(TargetPlan, FaultsNameTheFileAndTheirPlace) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[target.api]\napp = \"a\"\n",
       {},
       "Failed to read ../cfgpull.toml: 1:1: target \"api\" has no resource-group"},
      // Spelled differently, the same file; reported at the second one's output.
      {"resource-group = \"rg\"\n[target.a]\napp = \"a\"\noutput = \"api/.env\"\n"
       "[target.b]\napp = \"b\"\noutput = \"api/./x/../.env\"\n",
       {},
       "Failed to read ../cfgpull.toml: 7:10: targets \"a\" and \"b\" both write "
       "../api/./x/../.env"},
      // Two formats with one default file, reported at the second header.
      {"resource-group = \"rg\"\n[target.a]\napp = \"a\"\n[target.b]\napp = \"b\"\n"
       "format = \"shell\"\n",
       {},
       "Failed to read ../cfgpull.toml: 4:1: targets \"a\" and \"b\" both write ../.env"},
      // Checked whichever target is named.
      {"resource-group = \"rg\"\n[target.a]\napp = \"a\"\n[target.b]\napp = \"b\"\n",
       {"a"},
       "Failed to read ../cfgpull.toml: 4:1: targets \"a\" and \"b\" both write ../.env"},
      {"resource-group = \"rg\"\n[target.a]\napp = \"a\"\noutput = \"./cfgpull.toml\"\n",
       {},
       "Failed to read ../cfgpull.toml: 4:10: target \"a\" would write over ../cfgpull.toml"},
      {kThree,
       {"api", "web"},
       "unknown target \"web\": ../cfgpull.toml has api, worker and functions"},
      {"", {"api"}, "unknown target \"api\": ../cfgpull.toml has no targets"},
  };
  for (const Case& c : cases) {
    Result<std::vector<PlannedTarget>> plan =
        planTargets(projectOf(c.text, "../cfgpull.toml"), c.names, {});
    ASSERT_FALSE(plan) << c.text;
    EXPECT_EQ(plan.error().message(), c.message);
  }
}

TEST(TargetPlan, AResourceGroupOnTheCommandLineServesTargetsWithoutOne) {
  ProjectSettings flags;
  flags.resourceGroup = "rg";
  EXPECT_TRUE(planTargets(projectOf("[target.api]\napp = \"a\"\n"), {}, flags));
}

TEST(TargetPlan, OneOutputOnTheCommandLineServesOneTargetOnly) {
  ProjectSettings flags;
  flags.output = "x.env";
  EXPECT_TRUE(planTargets(projectOf(kThree), {"worker"}, flags));
  Result<std::vector<PlannedTarget>> plan = planTargets(projectOf(kThree), {}, flags);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(),
            "-o names one output for 3 targets: name the one target it is for");
}

}  // namespace
}  // namespace cfg
