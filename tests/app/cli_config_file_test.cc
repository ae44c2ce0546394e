#include "app/cli_config_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cfg {
namespace {

// "value", "(none)" when there is no such option, or "error: ..."
std::string lookUp(std::string_view text, std::string_view section, std::string_view option) {
  Result<CliConfigFile> file = CliConfigFile::parse(text);
  if (!file.ok()) return "error: " + file.error().message();
  Result<std::optional<std::string>> value = file->get(section, option);
  if (!value.ok()) return "error: " + value.error().message();
  return value->value_or("(none)");
}

// Each case was checked against the Azure CLI 2.45 (Python 3.11's
// configparser): `az cloud show` names the cloud, or az stops at start.
TEST(CliConfigFile, ReadsTheCloudNameAsTheAzureCliDoes) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      // What `az cloud set` writes, among other sections.
      {"[cloud]\nname = AzureChinaCloud\n\n", "AzureChinaCloud"},
      {"[core]\noutput = json\n\n[cloud]\nname = AzureUSGovernment\n\n[defaults]\ngroup = rg\n",
       "AzureUSGovernment"},
      // Every line end Python's universal newlines know: LF, CRLF, a lone CR.
      {"[cloud]\r\n  name\t:  AzureChinaCloud \r\n", "AzureChinaCloud"},
      {"[core]\rx = 1\r[cloud]\rname = AzureChinaCloud\r", "AzureChinaCloud"},
      {"[cloud]\rname = AzureChinaCloud\r  more\r", "AzureChinaCloud\nmore"},
      {"[cloud]\nname=AzureChinaCloud", "AzureChinaCloud"},
      // Option names in any case; the value as written; the first "=" or ":".
      {"[cloud]\nNAME : AzureChinaCloud\n", "AzureChinaCloud"},
      {"[cloud]\nname: a=b:c\n", "a=b:c"},
      // Section names exactly; text after the closing bracket is ignored.
      {"[Cloud]\nname = AzureChinaCloud\n", "(none)"},
      {"[ cloud ]\nname = AzureChinaCloud\n", "(none)"},
      {"[cloud] trailing\nname = AzureChinaCloud\n", "AzureChinaCloud"},
      // [DEFAULT] fills in, but only in a section that exists.
      {"[DEFAULT]\nname = AzureChinaCloud\n[cloud]\nx = 1\n", "AzureChinaCloud"},
      {"[DEFAULT]\nname = AzureChinaCloud\n[core]\nx = 1\n", "(none)"},
      {"[DEFAULT]\nname = AzureChinaCloud\n[cloud]\nname = AzureUSGovernment\n",
       "AzureUSGovernment"},
      // Whole-line comments only, indented too; "#" after a value is the value's.
      {"[cloud]\n# name = AzureChinaCloud\n  ; name = x\n", "(none)"},
      {"[cloud]\nname = AzureChinaCloud\n  # comment\n", "AzureChinaCloud"},
      {"[cloud]\nname = AzureChinaCloud # x\n", "AzureChinaCloud # x"},
      // A deeper line continues the value, across empty lines; trailing
      // empty lines go.
      {"[cloud]\nname = AzureChinaCloud\n  more\n", "AzureChinaCloud\nmore"},
      {"[cloud]\nname = a\n\n  b\n\n", "a\n\nb"},
      {"[cloud]\n  name = a\n  b = c\n", "a"},
      // Python's blanks, not only ASCII's.
      {"[cloud]\nname = AzureChinaCloud\x0c\n", "AzureChinaCloud"},
      {"[cloud]\nname = AzureChinaCloud\x1c\n", "AzureChinaCloud"},
      {"[cloud]\nname =\xC2\xA0"
       "AzureChinaCloud\xE3\x80\x80\n",
       "AzureChinaCloud"},
      // Interpolation.
      {"[cloud]\nc = AzureChinaCloud\nname = %(c)s\n", "AzureChinaCloud"},
      {"[DEFAULT]\nc = AzureChinaCloud\n[cloud]\nname = %(C)s\n", "AzureChinaCloud"},
      {"[cloud]\nname = AzureChina%%Cloud\n", "AzureChina%Cloud"},
      {"[cloud]\nname =\n", ""},
      {"", "(none)"},
      // What az itself refuses at start.
      {"\xEF\xBB\xBF[cloud]\nname = AzureChinaCloud\n",
       "error: line 1: a byte-order mark before the first [section], which the Azure CLI does "
       "not read past"},
      {"[cloud]\nname = AzureChinaCloud\nname = AzureUSGovernment\n",
       "error: line 3: option \"name\" given twice in section \"cloud\""},
      {"[cloud]\nname = AzureChinaCloud\n[x]\n[cloud]\n",
       "error: line 4: section \"cloud\" given twice"},
      {"[cloud]\nname = AzureChinaCloud\ngarbage\n",
       "error: line 3: neither a [section], an option nor a comment"},
      {"[cloud\nname = AzureChinaCloud\n", "error: line 1: text before the first [section]"},
      {"x = 1\n[cloud]\nname = AzureChinaCloud\n",
       "error: line 1: text before the first [section]"},
      {"[cloud]\n= x\nname = AzureChinaCloud\n", "error: line 2: an option without a name"},
      {"[cloud]\nname = AzureChinaCloud\n# \xFF\n", "error: line 3: not UTF-8 text"},
      {"[cloud]\nname = Azure%ChinaCloud\n",
       "error: the value of \"name\" in section \"cloud\" holds a \"%\" that is neither \"%%\" "
       "nor \"%(name)s\""},
      {"[cloud]\nname = %(nothere)s\n",
       "error: the value of \"name\" in section \"cloud\" refers to \"nothere\", which it does "
       "not have"},
      {"[cloud]\nname = %(name)s\n",
       "error: the value of \"name\" in section \"cloud\" refers to other options more than 10 "
       "deep"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookUp(c.text, "cloud", "name"), c.want) << c.text;
  }
}

// The same reader serves other sections: `az configure --defaults`.
TEST(CliConfigFile, OtherSectionsAndOptions) {
  const std::string text = "[defaults]\ngroup = my-rg\nWeb = my-app\n[cloud]\nname = x\n";
  EXPECT_EQ(lookUp(text, "defaults", "group"), "my-rg");
  EXPECT_EQ(lookUp(text, "defaults", "WEB"), "my-app");
  EXPECT_EQ(lookUp(text, "defaults", "name"), "(none)");
  EXPECT_EQ(lookUp(text, "nothere", "group"), "(none)");
}

}  // namespace
}  // namespace cfg
