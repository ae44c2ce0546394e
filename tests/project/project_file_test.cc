#include "project/project_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfg {
namespace {

Project readOk(std::string_view text) {
  Result<Project> read = readProject(text, "cfgpull.toml");
  EXPECT_TRUE(read) << read.error().message();
  return read ? *read : Project{};
}

std::vector<std::string> namesOf(const Project& p) {
  std::vector<std::string> names;
  for (const ProjectTarget& t : p.targets) names.push_back(t.name);
  return names;
}

TEST(ProjectFile, ReadsDefaultsAndTargetsWithTheTargetsOwnKeysOverTheDefaults) {
  const Project p = readOk(R"(# defaults
subscription = "Contoso Production"
resource-group = "shop-rg"
cloud = "AzureCloud"
exclude = ["APPINSIGHTS_*"]
strict = true

[target.api]
app = "shop-api"
output = "api/.env"
slot = "staging"
exclude = ["WEBSITE_*", "X?"]

[target.functions]
app = "shop-func"
format = "local-settings"
output = "functions/local.settings.json"
connection-strings = true
strict = false
raw = true
only = []
)");
  EXPECT_EQ(p.path, "cfgpull.toml");
  EXPECT_EQ(p.defaults.resourceGroup, "shop-rg");
  EXPECT_EQ(p.defaults.subscription, "Contoso Production");
  ASSERT_EQ(namesOf(p), (std::vector<std::string>{"api", "functions"}));

  const ProjectSettings& api = p.targets[0].settings;
  EXPECT_EQ(api.app, "shop-api");
  EXPECT_EQ(api.resourceGroup, "shop-rg");
  EXPECT_EQ(api.cloud, "AzureCloud");
  EXPECT_EQ(api.slot, "staging");
  EXPECT_EQ(api.output, "api/.env");
  EXPECT_EQ(api.exclude, (std::vector<std::string>{"WEBSITE_*", "X?"}));
  EXPECT_EQ(api.strict, true);
  EXPECT_FALSE(api.raw.has_value());
  EXPECT_FALSE(api.format.has_value());
  EXPECT_EQ(p.targets[0].header.line, 8u);
  EXPECT_EQ(p.targets[0].header.column, 1u);
  EXPECT_EQ(p.targets[0].outputAt.line, 10u);
  EXPECT_EQ(p.targets[0].outputAt.column, 10u);

  const ProjectSettings& func = p.targets[1].settings;
  EXPECT_EQ(func.format, "local-settings");
  EXPECT_EQ(func.connectionStrings, true);
  EXPECT_EQ(func.strict, false);  // the target's own false beats the default's true
  EXPECT_EQ(func.raw, true);
  EXPECT_EQ(func.only, std::vector<std::string>{});  // said, and empty: no --only
  EXPECT_EQ(func.exclude, (std::vector<std::string>{"APPINSIGHTS_*"}));
}

TEST(ProjectFile, KeepsTheFilesOrderOfTargetsWhateverTheirNames) {
  const Project p = readOk(R"(
[target.zeta]
app = "z"
[target.alpha]
app = "a"
[target.mid]
app = "m"
)");
  EXPECT_EQ(namesOf(p), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // Inline and dotted forms are targets too.
  const Project q = readOk("target.b.app = \"x\"\ntarget.a = { app = \"y\" }\n");
  EXPECT_EQ(namesOf(q), (std::vector<std::string>{"b", "a"}));
}

TEST(ProjectFile, AnEmptyFileHasNoTargetsAndNoDefaults) {
  const Project p = readOk("# nothing yet\n");
  EXPECT_TRUE(p.targets.empty());
  EXPECT_FALSE(p.defaults.resourceGroup.has_value());
}

TEST(ProjectFile, FaultsAreReportedAtTheirLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"colour = \"red\"\n", "1:1: unknown key \"colour\""},
      {"[target.api]\napp = \"a\"\n  rg = \"x\"\n", "3:3: unknown key \"rg\""},
      {"app = \"a\"\n", "1:1: key \"app\" belongs in a [target.NAME] table"},
      {"output = \"x\"\n", "1:1: key \"output\" belongs in a [target.NAME] table"},
      {"slot = 1\n", "1:8: slot must be a string"},
      {"raw = \"yes\"\n", "1:7: raw must be true or false"},
      {"only = \"A*\"\n", "1:8: only must be an array of strings"},
      {"exclude = [\"A\", 2]\n", "1:17: exclude must be an array of strings"},
      {"exclude = [\"A\", \"\"]\n", "1:17: invalid value \"\" for exclude: must not be empty"},
      {"format = \"yaml\"\n",
       "1:10: invalid value \"yaml\" for format: must be dotenv, json, shell or local-settings"},
      {"cloud = \"Mars\"\n",
       "1:9: invalid value \"Mars\" for cloud: must be AzureCloud, AzureChinaCloud or "
       "AzureUSGovernment"},
      {"subscription = \"\"\n", "1:16: invalid value \"\" for subscription: must not be empty"},
      {"resource-group = \"\"\n", "1:18: invalid value \"\" for resource-group: must not be empty"},
      {"[target.api]\napp = \"\"\n", "2:7: invalid value \"\" for app: must not be empty"},
      {"[target.api]\napp = \"a\"\noutput = \"\"\n",
       "3:10: invalid value \"\" for output: must not be empty"},
      {"[target.ok]\napp = \"a\"\n\n[target.api]\nslot = \"s\"\n",
       "4:1: target \"api\" has no app"},
      {"target = 1\n", "1:10: target must be a table of [target.NAME] tables"},
      {"[target]\napi = 1\n", "2:7: target \"api\" must be a table"},
      {"[target.\"a b\"]\napp = \"a\"\n",
       "1:9: target name \"a b\" must be letters, digits, '-' and '_', not starting with '-'"},
      {"[target.-x]\napp = \"a\"\n",
       "1:9: target name \"-x\" must be letters, digits, '-' and '_', not starting with '-'"},
      // The first fault in the file is the one reported, whatever the keys' order.
      {"zz = 1\naa = 2\n", "1:1: unknown key \"zz\""},
      {"[target.b]\nslot = \"s\"\n[target.a]\nslot = 1\n", "1:1: target \"b\" has no app"},
  };
  for (const Case& c : cases) {
    Result<Project> read = readProject(c.text, "cfgpull.toml");
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
  }
}

TEST(ProjectFile, SyntaxErrorsCarryTheParsersPositionAndReason) {
  struct Case {
    std::string text;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"resource-group = \n", "1:18: "},
      {"[target.api]\napp = \"a\"\n[target.api]\napp = \"b\"\n", "3:1: "},
      {"slot = \"a\nb\"\n", "1:10: "},
      {"slot = \"\xff\"\n", "1:8: "},
      // The parser's own assertion would abort on this one.
      {"[.a]\napp = \"x\"\n", "1:2: "},
  };
  for (const Case& c : cases) {
    Result<Project> read = readProject(c.text, "cfgpull.toml");
    ASSERT_FALSE(read) << c.text;
    const std::string& message = read.error().message();
    EXPECT_EQ(message.substr(0, c.prefix.size()), c.prefix) << message;
    EXPECT_GT(message.size(), c.prefix.size()) << message;
    for (char ch : message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << message;
  }
}

TEST(ProjectFile, OverlayTakesWhatTheUpperLayerSays) {
  ProjectSettings under;
  under.app = "a";
  under.slot = "s";
  under.raw = true;
  under.only = std::vector<std::string>{"X"};
  ProjectSettings over;
  over.slot = "";  // said, and empty: production
  over.raw = false;
  const ProjectSettings both = overlay(under, over);
  EXPECT_EQ(both.app, "a");
  EXPECT_EQ(both.slot, "");
  EXPECT_EQ(both.raw, false);
  EXPECT_EQ(both.only, std::vector<std::string>{"X"});
}

}  // namespace
}  // namespace cfg
