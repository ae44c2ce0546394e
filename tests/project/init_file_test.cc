#include "project/init_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cfg {
namespace {

TEST(InitFile, PutsTheGroupAtTheTopAndTheAppsOwnKeysInItsTarget) {
  ProjectSettings given;
  given.app = "shop-api";
  given.resourceGroup = "shop-rg";
  given.slot = "staging";
  given.exclude = std::vector<std::string>{"WEBSITE_*"};
  given.connectionStrings = true;
  EXPECT_EQ(projectFileText(given),
            "# cfgpull's project: `cfgpull` in this directory or below exports every target.\n"
            "# Keys are the long flag names; a key at the top applies to every target.\n"
            "resource-group = \"shop-rg\"\n"
            "\n"
            "[target.shop-api]\n"
            "app = \"shop-api\"\n"
            "connection-strings = true\n"
            "exclude = [ \"WEBSITE_*\" ]\n"
            "slot = \"staging\"\n");
}

TEST(InitFile, WhatItWritesReadsBackTheSameWhateverTheBytes) {
  const std::vector<std::string> hostile = {
      "plain",
      "with \"quotes\" and \\backslashes\\",
      "line\nbreak\r\nand\ttab",
      std::string("nul\0inside", 10),
      "\x01\x1f\x7f controls",
      "'''literal''' \"\"\"basic\"\"\"",
      "unicode é ✓ \xf0\x9f\x94\x91",
      "# not a comment",
      "a = \"b\"\n[target.evil]\napp = \"x\"",
  };
  for (const std::string& text : hostile) {
    ProjectSettings given;
    given.app = "api";
    given.resourceGroup = text;
    given.subscription = text;
    given.slot = text;
    given.output = text + ".env";
    given.only = std::vector<std::string>{text, "B*"};
    const std::string file = projectFileText(given);
    Result<Project> read = readProject(file, "cfgpull.toml");
    ASSERT_TRUE(read) << read.error().message() << "\n" << file;
    ASSERT_EQ(read->targets.size(), 1u) << file;
    const ProjectSettings& back = read->targets[0].settings;
    EXPECT_EQ(back.app, "api");
    EXPECT_EQ(back.resourceGroup, text);
    EXPECT_EQ(back.subscription, text);
    EXPECT_EQ(back.slot, text);
    EXPECT_EQ(back.output, text + ".env");
    EXPECT_EQ(back.only, (std::vector<std::string>{text, "B*"}));
    // Nothing that would alter a terminal stands in the file as it is.
    for (char c : file) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 || b == '\n') << file;
      EXPECT_NE(b, 0x7f) << file;
    }
  }
}

class CreateProjectFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/init_file_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(CreateProjectFileTest, CreatesTheFileAndNeverReplacesOne) {
  const std::string path = dir_ + "/cfgpull.toml";
  ASSERT_TRUE(createProjectFile(path, "a = 1\n"));
  EXPECT_EQ(read(path), "a = 1\n");
  Status again = createProjectFile(path, "b = 2\n");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), path + " exists already");
  EXPECT_EQ(read(path), "a = 1\n");

  // A dangling link is not followed to make a file where it points.
  const std::string link = dir_ + "/link.toml";
  ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), link.c_str()), 0);
  EXPECT_FALSE(createProjectFile(link, "c = 3\n"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));

  Status missing = createProjectFile(dir_ + "/no/such/cfgpull.toml", "x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("o such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace cfg
