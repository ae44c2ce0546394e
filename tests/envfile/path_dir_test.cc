#include "envfile/path_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfg {
namespace {

TEST(PathDir, DirectoryPartCleanedLexically) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {".env", "."},
      {"..", "."},
      {"/", "/"},
      {"/.env", "/"},
      {"config/.env", "config"},
      {"config/", "config"},
      {"config//sub///.env", "config/sub"},
      {"./.env", "."},
      {"../.env", ".."},
      {"a/..", "a"},
      {"a/../b/.env", "b"},
      {"a/b/../../.env", "."},
      {"x/../../y", ".."},
      {"/../.env", "/"},
      {"//.env", "/"},
      {"///a//.env", "/a"},
      {"a/./b/./", "a/b"},
      {"/srv/app/.env.production", "/srv/app"},
  };
  for (const auto& [path, dir] : cases) {
    EXPECT_EQ(pathDir(path), dir) << path;
  }
}

TEST(CleanPath, ResolvesElements) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {"/home/u/.azure/azureProfile.json", "/home/u/.azure/azureProfile.json"},
      {"/home/u//.azure/azureProfile.json", "/home/u/.azure/azureProfile.json"},
      {"home/../.azure/x", ".azure/x"},
      {"../../a/", "../../a"},
      {"//", "/"},
      {"/..", "/"},
  };
  for (const auto& [path, clean] : cases) {
    EXPECT_EQ(cleanPath(path), clean) << path;
  }
}

}  // namespace
}  // namespace cfg
