#include "project/find_project.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cfg {
namespace {

namespace fs = std::filesystem;

// A directory tree of its own, and the current directory set within it
// for the test's length.
class FindProjectTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/find_project_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    previous_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  void touch(const std::string& path) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << "\n";
  }
  void mkdir(const std::string& path) { fs::create_directories(root_ + "/" + path); }
  std::optional<std::string> findFrom(const std::string& dir) {
    fs::current_path(root_ + "/" + dir);
    Result<std::optional<std::string>> found = findProjectFile();
    EXPECT_TRUE(found) << found.error().message();
    return found ? *found : std::nullopt;
  }

  std::string root_;
  fs::path previous_;
};

TEST_F(FindProjectTest, FindsTheNearestFileAndNamesItFromHere) {
  touch("repo/.git/HEAD");
  touch("repo/cfgpull.toml");
  touch("repo/svc/cfgpull.toml");
  mkdir("repo/svc/api/src");
  EXPECT_EQ(findFrom("repo"), "cfgpull.toml");
  EXPECT_EQ(findFrom("repo/svc"), "cfgpull.toml");
  EXPECT_EQ(findFrom("repo/svc/api/src"), "../../cfgpull.toml");
  mkdir("repo/docs");
  EXPECT_EQ(findFrom("repo/docs"), "../cfgpull.toml");
}

TEST_F(FindProjectTest, StopsAtTheRepositorysRootWhetherGitIsADirectoryOrAFile) {
  touch("cfgpull.toml");  // above both repositories: never theirs
  mkdir("repo/.git");
  mkdir("repo/src");
  touch("worktree/.git");  // a worktree's or a submodule's .git is a file
  mkdir("worktree/src");
  EXPECT_EQ(findFrom("repo/src"), std::nullopt);
  EXPECT_EQ(findFrom("worktree/src"), std::nullopt);
  EXPECT_EQ(findFrom("repo"), std::nullopt);
  mkdir("plain/deep");
  EXPECT_EQ(findFrom("plain/deep"), "../../cfgpull.toml");
}

TEST_F(FindProjectTest, SkipsWhatIsNotARegularFile) {
  touch("cfgpull.toml");
  mkdir("a/cfgpull.toml");
  EXPECT_EQ(findFrom("a"), "../cfgpull.toml");
}

}  // namespace
}  // namespace cfg
