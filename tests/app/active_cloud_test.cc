#include "app/active_cloud.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace cfg {
namespace {

namespace fs = std::filesystem;

class ChooseCloud : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "active_cloud_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    env_["HOME"] = home_.string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(home_ / ".azure", fs::perms::owner_all, ec);
    fs::remove_all(home_, ec);
  }

  Result<const Cloud*> choose(std::string_view flag = "") {
    return chooseCloud(flag, Environment::fromMap(env_), [this] { return passwordHome_; });
  }

  std::string configPath() const { return (home_ / ".azure" / "config").string(); }

  void writeConfig(const std::string& bytes) {
    fs::create_directories(home_ / ".azure");
    std::ofstream(configPath(), std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string nameOf(const Result<const Cloud*>& r) {
    return r.ok() ? std::string((*r)->name) : "error: " + r.error().message();
  }

  fs::path home_;
  std::map<std::string, std::string> env_;
  Result<std::string> passwordHome_ = Error("user 1000 has no entry in the password database");
};

TEST_F(ChooseCloud, TheFlagWinsAndTheFileIsNotRead) {
  writeConfig("[cloud]\nname = NotACloud\n");
  EXPECT_EQ(nameOf(choose("azureusgovernment")), "AzureUSGovernment");
  EXPECT_EQ(nameOf(choose("AzureCloud")), "AzureCloud");
}

TEST_F(ChooseCloud, TheCliConfigNamesTheCloud) {
  writeConfig("[cloud]\nname = AzureChinaCloud\n");
  EXPECT_EQ(nameOf(choose()), "AzureChinaCloud");

  // AZURE_CONFIG_DIR, when set and not empty, is the CLI's directory.
  fs::create_directories(home_ / "elsewhere");
  std::ofstream(home_ / "elsewhere" / "config") << "[cloud]\nname = AzureUSGovernment\n";
  env_["AZURE_CONFIG_DIR"] = (home_ / "elsewhere").string() + "/";
  EXPECT_EQ(nameOf(choose()), "AzureUSGovernment");
  env_["AZURE_CONFIG_DIR"] = "";
  EXPECT_EQ(nameOf(choose()), "AzureChinaCloud");

  // Without $HOME, the password database's home.
  env_.erase("HOME");
  passwordHome_ = home_.string();
  EXPECT_EQ(nameOf(choose()), "AzureChinaCloud");
}

TEST_F(ChooseCloud, NothingToFollowIsThePublicCloud) {
  // No file, no directory, the directory a file, no home at all.
  EXPECT_EQ(nameOf(choose()), "AzureCloud");
  std::ofstream(home_ / ".azure") << "not a directory";
  EXPECT_EQ(nameOf(choose()), "AzureCloud");
  env_.erase("HOME");
  EXPECT_EQ(nameOf(choose()), "AzureCloud");
  env_["HOME"] = home_.string();
  fs::remove(home_ / ".azure");

  // A file without the name, or with an empty one.
  writeConfig("[core]\noutput = json\n");
  EXPECT_EQ(nameOf(choose()), "AzureCloud");
  writeConfig("[cloud]\nname = \n");
  EXPECT_EQ(nameOf(choose()), "AzureCloud");
}

TEST_F(ChooseCloud, AFileThatCannotBeFollowedFails) {
  const std::string path = configPath();
  writeConfig("[cloud]\nname = AzureStackUser\n");
  EXPECT_EQ(nameOf(choose()),
            "error: the Azure CLI's active cloud \"AzureStackUser\" in " + path +
                " is not one of AzureCloud, AzureChinaCloud or AzureUSGovernment");
  writeConfig("[cloud]\nname = AzureChinaCloud\n  AzureCloud\n");
  EXPECT_EQ(nameOf(choose()),
            "error: the Azure CLI's active cloud \"AzureChinaCloud\\nAzureCloud\" in " + path +
                " is not one of AzureCloud, AzureChinaCloud or AzureUSGovernment");

  // Larger than any real file: refused before it is all held.
  writeConfig("[cloud]\nname = AzureChinaCloud\n# " + std::string(size_t{1} << 20, 'x') + "\n");
  EXPECT_EQ(nameOf(choose()),
            "error: cannot read " + path + ": read " + path + ": larger than 1048576 bytes");

  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(nameOf(choose()), "error: cannot read " + path + ": read " + path + ": is a directory");
  fs::remove(path);

  // A named pipe is refused, not waited on.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(nameOf(choose()),
            "error: cannot read " + path + ": open " + path + ": not a regular file");
  fs::remove(path);

  // A file az refuses, and a spelling of a name az does not know.
  writeConfig("\xEF\xBB\xBF[cloud]\nname = AzureChinaCloud\n");
  EXPECT_EQ(nameOf(choose()), "error: cannot parse " + path +
                                  ": line 1: a byte-order mark before the first [section], which "
                                  "the Azure CLI does not read past");
  writeConfig("[cloud]\nname = azurechinacloud\n");
  EXPECT_EQ(nameOf(choose()),
            "error: the Azure CLI's active cloud \"azurechinacloud\" in " + path +
                " is not one of AzureCloud, AzureChinaCloud or AzureUSGovernment");
}

// AZURE_CLOUD_NAME, when set, is the name whatever the file says; set and
// empty, it means AzureCloud as an empty name in the file does.
TEST_F(ChooseCloud, TheEnvironmentWinsOverTheFile) {
  writeConfig("[cloud]\nname = AzureUSGovernment\n");
  env_["AZURE_CLOUD_NAME"] = "AzureChinaCloud";
  EXPECT_EQ(nameOf(choose()), "AzureChinaCloud");
  env_["AZURE_CLOUD_NAME"] = "";
  EXPECT_EQ(nameOf(choose()), "AzureCloud");
  env_["AZURE_CLOUD_NAME"] = "AzureStackUser";
  EXPECT_EQ(nameOf(choose()),
            "error: the Azure CLI's active cloud \"AzureStackUser\" in AZURE_CLOUD_NAME is not "
            "one of AzureCloud, AzureChinaCloud or AzureUSGovernment");
  // No home directory, no file: the variable alone.
  env_.erase("HOME");
  env_["AZURE_CLOUD_NAME"] = "AzureChinaCloud";
  EXPECT_EQ(nameOf(choose()), "AzureChinaCloud");
  // --cloud still decides.
  EXPECT_EQ(nameOf(choose("AzureCloud")), "AzureCloud");
}

}  // namespace
}  // namespace cfg
