/*
 * Checks how a subscription id is found for an Azure CLI user: from AZURE_SUBSCRIPTION_ID, else
 * from the default entry of azureProfile.json under AZURE_CONFIG_DIR or the home directory. It
 * also checks how a chosen subscription is found, either by an id taken as given or by a name
 * looked up in that same profile. The DetectSubscription fixture gives each test a fresh temporary
 * directory as $HOME and builds a fake System from an environment map, a password-database answer
 * and a cloud. A test changes env_ or passwordHome_ and then calls sources() again to see the
 * effect. Table tests feed profile bytes to the decoder and compare the exact error text,
 * including the wrapped cause, and the last test asks the real process for its home.
 */
#include "app/subscription.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fakes/system.h"

namespace cfg {
namespace {

namespace fs = std::filesystem;

// Recorded profiles named for the CLI step after which each was taken; CFGPULL_TESTS_DIR has to be
// defined by the build for this to compile.
const fs::path kFixtures = fs::path(CFGPULL_TESTS_DIR) / "fixtures" / "azure-cli";

class DetectSubscription : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable, and on
    // success it names the directory it created.
    std::string tmpl = (fs::temp_directory_path() / "subscription_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    // Every test starts with HOME pointing at the fresh directory; tests that want no home erase
    // the entry.
    env_["HOME"] = home_.string();
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing; remove_all deletes symlinks without
    // following them, so the link to /dev/zero goes and its target stays.
    fs::remove_all(home_, ec);
  }

  // The variables and the password database's answer of the test, and
  // `cloud`.
  System sources(std::string_view cloud = "AzureCloud") {
    // Built anew on each call, so edits to env_ made earlier in a test show in the next lookup.
    System s = testing::fakeSystem(nullptr, env_);
    // Captures this, so passwordHome_ is read when the lookup asks, not when sources() runs.
    s.passwordHome = [this]() { return passwordHome_; };
    // The cloud picks which profile entries count, both for the default and for a name.
    s.cloud = findCloud(cloud);
    return s;
  }

  // Messages are compared against this exact string, so any HOME the code cleans must come out
  // equal to it.
  std::string profilePath() const { return (home_ / ".azure" / "azureProfile.json").string(); }

  void writeProfile(const std::string& bytes) {
    fs::create_directories(home_ / ".azure");
    // Binary and truncating, so BOM and CR bytes reach the parser untouched and each case replaces
    // the last; the temporary stream closes at the end of the statement, before the next lookup
    // reads the file.
    std::ofstream(profilePath(), std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path home_;
  // Environment the fake System is built from; tests edit it between lookups.
  std::map<std::string, std::string> env_;
  // Starts as a failure, so a lookup reaches a home from the password database only in the test
  // that sets one.
  Result<std::string> passwordHome_ = Error("user 1000 has no entry in the password database");
};

TEST_F(DetectSubscription, ReadsTheDefaultFromRealAzureCliProfiles) {
  fs::create_directories(home_ / ".azure");
  fs::copy_file(kFixtures / "azureProfile.after_login.json", profilePath());
  Result<std::string> login = detectSubscription(sources());
  ASSERT_TRUE(login.ok()) << login.error().message();
  EXPECT_EQ(*login, "99999999-8888-7777-6666-555555555555");

  fs::copy_file(kFixtures / "azureProfile.after_account_set_sub2.json", profilePath(),
                fs::copy_options::overwrite_existing);
  Result<std::string> moved = detectSubscription(sources());
  ASSERT_TRUE(moved.ok()) << moved.error().message();
  EXPECT_EQ(*moved, "44444444-3333-2222-1111-000000000000");

  fs::copy_file(kFixtures / "azureProfile.after_logout.json", profilePath(),
                fs::copy_options::overwrite_existing);
  Result<std::string> out = detectSubscription(sources());
  // After logout the lookup fails with no cause, unlike read and parse failures, which carry one.
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(),
            "no default subscription found in " + profilePath() + " (run 'az account set')");
  EXPECT_EQ(out.error().cause(), nullptr);
}

TEST_F(DetectSubscription, EnvironmentVariableWinsUnlessEmpty) {
  // Nothing else is read: no home, no profile.
  env_.erase("HOME");
  // Blanks around the value are kept: it is returned exactly as set, not trimmed.
  env_["AZURE_SUBSCRIPTION_ID"] = "  Some-Id\t";
  Result<std::string> id = detectSubscription(sources());
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "  Some-Id\t");

  env_["HOME"] = home_.string();
  writeProfile(R"({"subscriptions": [{"id": "from-file", "isDefault": true}]})");
  // An empty variable falls through to the profile instead of yielding an empty id.
  env_["AZURE_SUBSCRIPTION_ID"] = "";
  Result<std::string> fromFile = detectSubscription(sources());
  ASSERT_TRUE(fromFile.ok());
  EXPECT_EQ(*fromFile, "from-file");
}

TEST_F(DetectSubscription, HomeFromEnvironmentElsePasswordDatabase) {
  fs::create_directories(home_ / "db-home" / ".azure");
  std::ofstream((home_ / "db-home" / ".azure" / "azureProfile.json").string())
      << R"({"subscriptions": [{"id": "db", "isDefault": true}]})";
  passwordHome_ = (home_ / "db-home").string();
  // An empty HOME counts as unset, so the password database's home is used.
  env_["HOME"] = "";
  Result<std::string> id = detectSubscription(sources());
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_EQ(*id, "db");

  passwordHome_ = Error("user 1000 has no entry in the password database");
  env_.erase("HOME");
  Result<std::string> none = detectSubscription(sources());
  ASSERT_FALSE(none.ok());
  // The outer message prefixes the cause, which names both sources that failed.
  EXPECT_EQ(none.error().message(),
            "cannot find home directory: $HOME is not defined and user 1000 has no entry in the "
            "password database");
  ASSERT_NE(none.error().cause(), nullptr);
  EXPECT_EQ(none.error().cause()->message(),
            "$HOME is not defined and user 1000 has no entry in the password database");
}

TEST_F(DetectSubscription, ProfilePathIsCleanedAndNamedInEveryMessage) {
  // Doubled slashes and sub/.. must be cleaned away before use, since sub does not exist and the
  // message must name the plain path.
  env_["HOME"] = home_.string() + "//sub/..//";
  Result<std::string> absent = detectSubscription(sources());
  ASSERT_FALSE(absent.ok());
  const std::string p = profilePath();
  EXPECT_EQ(absent.error().message(), "cannot read " + p + ": open " + p +
                                          ": no such file or directory (run 'az login' first)");
  ASSERT_NE(absent.error().cause(), nullptr);
  EXPECT_EQ(absent.error().cause()->message(), "open " + p + ": no such file or directory");

  // A directory opens but fails on read, and the message says so, unlike a missing file, which
  // fails on open.
  fs::create_directories(p);
  Result<std::string> dir = detectSubscription(sources());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(),
            "cannot read " + p + ": read " + p + ": is a directory (run 'az login' first)");
}

// A device that never ends, or a pipe that no one writes, is refused
// before anything is read or waited for.
TEST_F(DetectSubscription, ProfileThatIsNoRegularFileIsRefused) {
  fs::create_directories(home_ / ".azure");
  const std::string p = profilePath();
  // A fifo gives the same message below, so the check is on what the path resolves to, not on the
  // link.
  fs::create_symlink("/dev/zero", p);
  Result<std::string> r = detectSubscription(sources());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "cannot read " + p + ": open " + p + ": not a regular file (run 'az login' first)");

  fs::remove(p);
  // Mode 0600 lets the test user open it; a plain open for reading with no writer would block
  // rather than fail.
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  r = detectSubscription(sources());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "cannot read " + p + ": open " + p + ": not a regular file (run 'az login' first)");
}

TEST_F(DetectSubscription, AzureConfigDirHoldsTheProfileWhenSet) {
  // The profile under $HOME names one default, the one under the
  // configuration directory another: which one is read shows the rule.
  writeProfile(R"({"subscriptions":[{"id":"from-home","isDefault":true}]})");
  fs::path config = home_ / "elsewhere";
  fs::create_directories(config);
  std::ofstream(config / "azureProfile.json")
      << R"({"subscriptions":[{"id":"from-config-dir","isDefault":true}]})";

  // Folds success and failure into one string, so each expectation compares a single value.
  auto detected = [this] {
    Result<std::string> r = detectSubscription(sources());
    return r.ok() ? *r : "error: " + r.error().message();
  };
  // The trailing /./ is cleaned like HOME's.
  env_["AZURE_CONFIG_DIR"] = config.string() + "/./";
  EXPECT_EQ(detected(), "from-config-dir");

  // No home directory is needed when the configuration directory is given.
  env_.erase("HOME");
  EXPECT_EQ(detected(), "from-config-dir");

  // Its messages name the path that was read.
  env_["AZURE_CONFIG_DIR"] = (home_ / "missing").string();
  Result<std::string> absent = detectSubscription(sources());
  ASSERT_FALSE(absent.ok());
  // With the directory set, the file name is appended directly, with no .azure in between.
  const std::string p = (home_ / "missing" / "azureProfile.json").string();
  EXPECT_EQ(absent.error().message(), "cannot read " + p + ": open " + p +
                                          ": no such file or directory (run 'az login' first)");

  // Empty counts as unset.
  env_["HOME"] = home_.string();
  env_["AZURE_CONFIG_DIR"] = "";
  EXPECT_EQ(detected(), "from-home");
}

TEST_F(DetectSubscription, ProfileContents) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string bytes;
    std::string id;     // when it succeeds
    std::string error;  // otherwise: "parse: <reason>" or "no default"
  };
  // The first entry with isDefault true wins even when its id is missing or null, giving an empty
  // id; null entries are skipped, keys match in any letter case, unknown fields of any type are
  // ignored, and one leading BOM and trailing whitespace are accepted. Offsets count from after a
  // stripped BOM: with two BOMs the second is at offset 0. In {"subscriptions": []} x the closing
  // brace sits at 20 and x at 22, and with [],} the stray brace sits at 21.
  const std::vector<Case> cases = {
      {R"({"subscriptions": [{"id": "a", "isDefault": true}]})", "a", ""},
      {bom + R"({"subscriptions": [{"id": "a", "isDefault": true}]})" + " \r\n\t", "a", ""},
      {R"({"subscriptions": [{"id": "a", "isDefault": false}, {"id": "b", "isDefault": true},
          {"id": "c", "isDefault": true}]})",
       "b", ""},
      {R"({"subscriptions": [{"isDefault": true}, {"id": "b", "isDefault": true}]})", "", ""},
      {R"({"subscriptions": [{"id": null, "isDefault": true}]})", "", ""},
      {R"({"subscriptions": [null, {"id": "b", "isDefault": true}]})", "b", ""},
      {R"({"Subscriptions": [{"Id": "x", "IsDefault": true}]})", "x", ""},
      {R"({"SUBSCRIPTIONS": [{"ID": "x", "ISDEFAULT": true}]})", "x", ""},
      {R"({"x": {"isDefault": "no"}, "subscriptions": [{"user": {"id": 1}, "id": " Id-Ü ",
          "tenantId": [null], "isDefault": true, "managedByTenants": []}], "z": 1.5e300})",
       " Id-\xC3\x9C ", ""},
      {"null", "", "no default"},
      {"{}", "", "no default"},
      {R"({"subscriptions": null})", "", "no default"},
      {R"({"subscriptions": []})", "", "no default"},
      {R"({"subscriptions": [{"id": "a", "isDefault": null}]})", "", "no default"},
      {bom, "", "parse: unexpected end of JSON input"},
      {"", "", "parse: unexpected end of JSON input"},
      {bom + bom + "{}", "", "parse: invalid character '\\xef' at offset 0"},
      {"\xFF\xFE{}", "", "parse: invalid character '\\xff' at offset 0"},
      {R"({"subscriptions": []} x)", "", "parse: invalid character 'x' at offset 22"},
      {R"({"subscriptions": [],})", "", "parse: invalid character '}' at offset 21"},
      {"[]", "", "parse: json: cannot unmarshal array into value of type object"},
      {R"({"subscriptions": {}})", "",
       "parse: json: cannot unmarshal object into field subscriptions of type array"},
      {R"({"subscriptions": [1]})", "",
       "parse: json: cannot unmarshal number into field subscriptions[0] of type object"},
      {R"({"subscriptions": [{"id": 5, "isDefault": true}]})", "",
       "parse: json: cannot unmarshal number into field subscriptions[0].id of type string"},
      // A type fault anywhere fails the decode, even after a proper default.
      {R"({"subscriptions": [{"id": "a", "isDefault": true}, {"id": "b", "isDefault": "true"}]})",
       "",
       "parse: json: cannot unmarshal string into field subscriptions[1].isDefault of type bool"},
  };
  // Each case overwrites the profile; ASSERT stops at the first broken case.
  for (const auto& c : cases) {
    writeProfile(c.bytes);
    Result<std::string> r = detectSubscription(sources());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.bytes << ": " << r.error().message();
      EXPECT_EQ(*r, c.id) << c.bytes;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.bytes;
    if (c.error == "no default") {
      EXPECT_EQ(r.error().message(),
                "no default subscription found in " + profilePath() + " (run 'az account set')")
          << c.bytes;
    } else {
      // Drops the seven-character "parse: " marker, leaving the reason the cause must carry.
      std::string reason = c.error.substr(7);
      // Parse failures wrap the reason with the path; the cause holds the bare reason.
      EXPECT_EQ(r.error().message(), "cannot parse " + profilePath() + ": " + reason) << c.bytes;
      ASSERT_NE(r.error().cause(), nullptr);
      EXPECT_EQ(r.error().cause()->message(), reason);
    }
  }
}

// The Azure CLI keeps a default per cloud: the one of the cloud in use,
// else none, whatever the other clouds' say.
TEST_F(DetectSubscription, TheDefaultIsTheOneOfTheCloudInUse) {
  // An environmentName that is not a string does not fail the decode; the odd entry matches any
  // cloud.
  writeProfile(R"({"subscriptions": [
      {"id": "public-other", "environmentName": "AzureCloud"},
      {"id": "public", "isDefault": true, "environmentName": "AzureCloud"},
      {"id": "china", "isDefault": true, "environmentName": "AzureChinaCloud"},
      {"id": "odd", "isDefault": true, "environmentName": 7}]})");
  struct Case {
    std::string cloud, want;
  };
  // AzureCloud skips public-other, which has no isDefault, and takes public before odd;
  // AzureUSGovernment matches only odd.
  for (const Case& c : std::vector<Case>{{"AzureCloud", "public"},
                                         {"AzureChinaCloud", "china"},
                                         // A cloud that is no text counts for every cloud.
                                         {"AzureUSGovernment", "odd"}}) {
    Result<std::string> r = detectSubscription(sources(c.cloud));
    ASSERT_TRUE(r.ok()) << c.cloud << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.cloud;
  }

  // The only default belongs to AzureCloud, so a lookup for AzureChinaCloud fails, and here the
  // message names the cloud.
  writeProfile(R"({"subscriptions": [
      {"id": "public", "isDefault": true, "environmentName": "AzureCloud"},
      {"id": "china", "environmentName": "AzureChinaCloud"}]})");
  Result<std::string> r = detectSubscription(sources("AzureChinaCloud"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "no default subscription of AzureChinaCloud found in " +
                                     profilePath() + " (run 'az account set')");
}

// --subscription: an id goes through without a look at anything; a name is
// looked up in the profile the default lookup reads, with its errors.
TEST_F(DetectSubscription, ChosenSubscriptionByIdOrName) {
  // Mixed-case hex in the 8-4-4-4-12 form still counts as an id and comes back unchanged.
  const std::string any = "0123abcd-ABCD-4567-89ef-0123456789AB";
  // No profile, no home at all: an id needs neither.
  env_.erase("HOME");
  Result<std::string> id = chosenSubscription(any, sources());
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_EQ(*id, any);
  // A name needs the profile, so a missing home fails with the same prefix as the default lookup.
  Result<std::string> noHome = chosenSubscription("Prod", sources());
  ASSERT_FALSE(noHome.ok());
  EXPECT_EQ(noHome.error().message().rfind("cannot find home directory: ", 0), 0u);

  env_["HOME"] = home_.string();
  Result<std::string> missing = chosenSubscription("Prod", sources());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("cannot read " + profilePath() + ": open ", 0), 0u);

  fs::create_directories(home_ / ".azure");
  fs::copy_file(kFixtures / "azureProfile.after_login.json", profilePath());
  // Matches despite differing ASCII letter case.
  Result<std::string> named = chosenSubscription("FAKE subscription two", sources());
  ASSERT_TRUE(named.ok()) << named.error().message();
  EXPECT_EQ(*named, "44444444-3333-2222-1111-000000000000");
  // The profile's entries belong to AzureCloud.
  Result<std::string> otherCloud =
      chosenSubscription("Fake Subscription Two", sources("AzureChinaCloud"));
  ASSERT_FALSE(otherCloud.ok());
  // The name is quoted as given, and the hint points to listing subscriptions.
  EXPECT_EQ(otherCloud.error().message(), "no subscription named \"Fake Subscription Two\" in " +
                                              profilePath() + " (run 'az account list')");
}

TEST(SubscriptionNamedIn, ProfileContents) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string bytes;
    std::string name;
    std::string result;  // the id, or "error: <message>"
  };
  // Names compare ignoring ASCII letter case only, so a trailing blank or é versus É still differ;
  // entries without an environmentName count for every cloud, and a match without an id gives an
  // empty id. Control characters are escaped in the quote, so a tab prints as \t. Several matches
  // is an error that counts them: P, p and P give 3 for p.
  const std::vector<Case> cases = {
      {R"({"subscriptions": [{"id": "a", "name": "Dev"}, {"id": "b", "name": "Prod"}]})", "prod",
       "b"},
      {bom + R"({"subscriptions": [{"id": "a", "name": "Dev"}]})", "DEV", "a"},
      {R"({"Subscriptions": [{"Id": "a", "Name": "Dev", "EnvironmentName": "AzureCloud"}]})", "dev",
       "a"},
      // Blanks and everything but ASCII letter case count.
      {R"({"subscriptions": [{"id": "a", "name": "Dev "}, {"id": "b", "name": "Dév"}]})", "dév",
       "b"},
      // Entries of another cloud are not there; entries without one are.
      {R"({"subscriptions": [{"id": "a", "name": "P", "environmentName": "AzureChinaCloud"},
          {"id": "b", "name": "p", "environmentName": "AzureCloud"}, {"id": "c", "name": "q"}]})",
       "P", "b"},
      {R"({"subscriptions": [{"id": "a", "name": "P", "environmentName": "AzureChinaCloud"},
          {"id": "c", "name": "q"}]})",
       "Q", "c"},
      {R"({"subscriptions": [{"name": "P"}]})", "P", ""},
      // Types the default lookup never reads still have to be right here.
      {R"({"subscriptions": [{"id": "a", "name": 7}]})", "P",
       "error: cannot parse /p: json: cannot unmarshal number into field subscriptions[0].name of "
       "type string"},
      {R"({"subscriptions": [{"id": "a", "name": "Dev"}]})", "Prod",
       "error: no subscription named \"Prod\" in /p (run 'az account list')"},
      {R"({"subscriptions": []})", "a\tb",
       "error: no subscription named \"a\\tb\" in /p (run 'az account list')"},
      {"null", "P", "error: no subscription named \"P\" in /p (run 'az account list')"},
      {R"({"subscriptions": [{"id": "a", "name": "P"}, {"id": "b", "name": "q"},
          {"id": "c", "name": "p"}, {"id": "d", "name": "P"}]})",
       "p", "error: 3 subscriptions named \"p\" in /p (name it by its id)"},
      {"", "P", "error: cannot parse /p: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    // Bytes go in directly with the path /p, so no file is touched and the path appears only in
    // messages.
    Result<std::string> r = subscriptionNamedIn(c.bytes, "/p", c.name, "AzureCloud");
    // rfind from position 0 tests for the "error: " prefix.
    if (c.result.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(r.ok()) << c.bytes;
      EXPECT_EQ(r.error().message(), c.result.substr(7)) << c.bytes;
    } else {
      ASSERT_TRUE(r.ok()) << c.bytes << ": " << r.error().message();
      EXPECT_EQ(*r, c.result) << c.bytes;
    }
  }
}

TEST(IsSubscriptionId, TheEightFourFourFourTwelveHexForm) {
  // Hex digits of either case in groups of 8-4-4-4-12, joined by hyphens.
  for (std::string_view yes :
       {"99999999-8888-7777-6666-555555555555", "abcdef01-ABCD-ef01-2345-6789abcdefAB"}) {
    EXPECT_TRUE(isSubscriptionId(yes)) << yes;
  }
  // Rejected: empty, one digit short or over, another separator, a non-hex digit, braces, a
  // leading blank, a name.
  for (std::string_view no :
       {"", "99999999-8888-7777-6666-55555555555", "99999999-8888-7777-6666-5555555555555",
        "99999999+8888-7777-6666-555555555555", "9999999g-8888-7777-6666-555555555555",
        "{99999999-8888-7777-6666-555555555555}", " 9999999-8888-7777-6666-555555555555", "Prod"}) {
    EXPECT_FALSE(isSubscriptionId(no)) << no;
  }
}

TEST(PasswordDatabaseHome, KnowsTheCurrentUser) {
  // Asks the real process's password database, so the account running the tests must have an entry
  // with a home.
  Result<std::string> home = processSystem(publicCloud()).passwordHome();
  ASSERT_TRUE(home.ok()) << home.error().message();
  EXPECT_FALSE(home->empty());
}

}  // namespace
}  // namespace cfg
