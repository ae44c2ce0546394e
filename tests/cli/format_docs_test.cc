// The manual page and the shell completions list the output formats by
// hand; these tests hold them to the command line's table.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_formats.h"
#include "cli/repo_file.h"

namespace cfg {
namespace {

std::vector<std::string> tableNames() {
  std::vector<std::string> names;
  for (const OutputFormatName& f : kOutputFormats) names.emplace_back(f.name);
  return names;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The --format entry names each format on a line of its own, ".B NAME"
// ("\-" read as "-"); other words in bold there are set inline.
TEST(FormatDocs, ManualPageListsEveryFormatInOrder) {
  std::string page = repoFile("doc/cfgpull.1.in");
  size_t start = page.find(".BI \\-\\-format \" format\"\n");
  ASSERT_NE(start, std::string::npos);
  size_t end = page.find("\n.TP\n", start);
  std::istringstream entry(page.substr(start, end - start));
  std::vector<std::string> listed;
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind(".B ", 0) != 0) continue;
    std::string name = line.substr(3);
    for (size_t at; (at = name.find("\\-")) != std::string::npos;) name.erase(at, 1);
    listed.push_back(name);
  }
  EXPECT_EQ(listed, tableNames());
}

TEST(FormatDocs, CompletionsOfferEveryFormat) {
  std::smatch m;
  std::string bash = repoFile("completions/cfgpull.bash");
  ASSERT_TRUE(std::regex_search(
      bash, m, std::regex(R"(\n\s+format\)\s+COMPREPLY=\(\$\(compgen -W '([^']*)')")));
  EXPECT_EQ(words(m[1]), tableNames());

  std::string zsh = repoFile("completions/_cfgpull");
  ASSERT_TRUE(std::regex_search(zsh, m, std::regex(R"('--format=\[[^\]]*\]:format:\(([^)]*)\)')")));
  EXPECT_EQ(words(m[1]), tableNames());
}

}  // namespace
}  // namespace cfg
