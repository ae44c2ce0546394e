// The manual page and the shell completions list the flags by hand; these
// tests hold them to the flag table: every flag under each of its names,
// whether it takes a value, and which commands take it, and nothing else
// (but -h and --help, which the parser itself answers).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/flag_table.h"
#include "cli/repo_file.h"

namespace cfg {
namespace {

// Each name, as typed with its dashes, and whether it takes a value.
using Names = std::map<std::string, bool>;

Names tableNames(Subcommand command) {
  Names names = {{"-h", false}, {"--help", false}};
  for (const Flag& f : flagTable()) {
    const Flag& owner = ownerOf(f);
    if (!takes(owner, command)) continue;
    for (const std::string& s : spellings(f)) names[s] = owner.kind != FlagKind::kBoolean;
  }
  return names;
}

std::set<std::string> keysOf(const Names& names) {
  std::set<std::string> keys;
  for (const auto& [name, value] : names) keys.insert(name);
  return keys;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each OPTIONS entry's tag line (the line after .TP), read as words: the
// names, and any other word is the value's placeholder.
TEST(FlagDocs, ManualPageHasAnEntryPerRow) {
  std::string page = repoFile("doc/cfgpull.1.in");
  size_t start = page.find("\n.SH OPTIONS\n");
  ASSERT_NE(start, std::string::npos);
  size_t end = page.find("\n.SH ", start + 1);
  std::istringstream options(page.substr(start, end - start));

  std::vector<std::vector<std::string>> entries;
  Names documented;
  bool tag = false;
  for (std::string line; std::getline(options, line);) {
    if (line == ".TP") {
      tag = true;
      continue;
    }
    if (!tag) continue;
    tag = false;
    for (const char* font : {"\\fI", "\\fR", "\\fB", "\\fP", "\""})
      line = replaced(line, font, " ");
    line = replaced(replaced(line, "\\-", "-"), ",", " ");
    std::istringstream words(line);
    std::string macro, word;
    words >> macro;
    std::vector<std::string> names;
    bool value = false;
    while (words >> word) {
      if (word[0] == '-') {
        names.push_back(word);
      } else {
        value = true;
      }
    }
    for (const std::string& n : names) {
      EXPECT_FALSE(documented.count(n)) << n << " has two entries";
      documented[n] = value;
    }
    entries.push_back(names);
  }

  // Every row's names together in one entry.
  for (const Flag& f : flagTable()) {
    std::vector<std::string> names = spellings(f);
    EXPECT_NE(std::find(entries.begin(), entries.end(), names), entries.end()) << f.name;
  }
  Names all = tableNames(Subcommand::kExport);
  for (const auto& [name, value] : tableNames(Subcommand::kRun)) all[name] = value;
  EXPECT_EQ(documented, all);
}

// The word lists of `local NAME="..."`.
std::set<std::string> bashList(const std::string& script, const std::string& name) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(script, m, std::regex("local " + name + "=\"([^\"]*)\""))) << name;
  std::istringstream in(m[1].str());
  std::set<std::string> words;
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

TEST(FlagDocs, BashCompletionOffersEachCommandsFlags) {
  std::string bash = repoFile("completions/cfgpull.bash");
  EXPECT_EQ(bashList(bash, "export_flags"), keysOf(tableNames(Subcommand::kExport)));
  EXPECT_EQ(bashList(bash, "run_flags"), keysOf(tableNames(Subcommand::kRun)));
  std::set<std::string> values;
  for (const Subcommand c : {Subcommand::kExport, Subcommand::kRun}) {
    for (const auto& [name, value] : tableNames(c)) {
      if (value) values.insert(name);
    }
  }
  EXPECT_EQ(bashList(bash, "value_flags"), values);
}

// The entries of the array `name=( ... )`, one a line: each name, and
// whether a value follows (an action after the description).
Names zshArray(const std::string& script, const std::string& name) {
  const std::string opening = "\n" + name + "=(\n";
  size_t start = script.find(opening);
  EXPECT_NE(start, std::string::npos) << name;
  start += opening.size();
  size_t end = script.find("\n)\n", start);
  std::istringstream lines(script.substr(start, end - start));
  const std::regex entry(
      R"(^\s*(?:'\([^)]*\)')?'?(?:\([^)]*\))?\*?(?:\{([^}]*)\}'?|(-[-\w]+)=?)\[[^\]]*\](:?))");
  Names names;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, entry)) << line;
    const bool value = m[3].length() > 0;
    if (m[1].matched) {
      std::istringstream braces(replaced(m[1].str(), ",", " "));
      for (std::string n; braces >> n;) names[n] = value;
    } else {
      names[m[2].str()] = value;
    }
  }
  return names;
}

TEST(FlagDocs, ZshCompletionOffersEachCommandsFlags) {
  std::string zsh = repoFile("completions/_cfgpull");
  Names shared = zshArray(zsh, "shared");
  Names exportFlags = shared, runFlags = shared;
  for (const auto& [name, value] : zshArray(zsh, "export_only")) exportFlags[name] = value;
  for (const auto& [name, value] : zshArray(zsh, "run_only")) runFlags[name] = value;
  EXPECT_EQ(exportFlags, tableNames(Subcommand::kExport));
  EXPECT_EQ(runFlags, tableNames(Subcommand::kRun));
}

}  // namespace
}  // namespace cfg
