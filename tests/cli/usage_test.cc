#include "cli/usage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/flag_table.h"
#include "cli/output_formats.h"

namespace cfg {
namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the section that starts with `heading`, up to the empty line.
std::vector<std::string> section(const std::vector<std::string>& lines,
                                 const std::string& heading) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < lines.size() && lines[i] != heading) ++i;
  for (++i; i < lines.size() && !lines[i].empty(); ++i) out.push_back(lines[i]);
  return out;
}

TEST(UsageText, Layout) {
  std::string_view text = usageText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.substr(text.size() - 2), "\n\n");

  std::vector<std::string> lines = linesOf(text);
  EXPECT_EQ(lines.front().rfind("cfgpull \xE2\x80\x94 ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back(), "  https://github.com/cfgpull/cfgpull#readme");

  // Headings in order, each after one empty line; nothing else at column 0
  // but the title and the description.
  const std::vector<std::string> headings = {"Usage:",          "Flags:",
                                             "Authentication:", "Subscription detection:",
                                             "Output format:",  "Environment variables:",
                                             "Examples:",       "Documentation:"};
  std::vector<std::string> seen;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.find("\n"), std::string::npos);
    EXPECT_TRUE(l.empty() || l.back() != ' ') << "trailing blank: " << l;
    if (l.empty()) {
      ASSERT_LT(i + 1, lines.size());
      EXPECT_FALSE(lines[i + 1].empty()) << "two empty lines after " << lines[i - 1];
      continue;
    }
    if (l[0] != ' ' && i > 6) {
      seen.push_back(l);
      EXPECT_TRUE(lines[i - 1].empty()) << l;
    }
  }
  EXPECT_EQ(seen, headings);
  // The description: one paragraph of five lines after the title.
  EXPECT_TRUE(lines[1].empty());
  for (size_t i = 2; i < 7; ++i) EXPECT_FALSE(lines[i].empty() || lines[i][0] == ' ') << lines[i];
  EXPECT_TRUE(lines[7].empty());

  // Lines under a heading are indented by two, numbered items by four;
  // a line indented deeper goes on the one above (a wrapped description, a
  // numbered item's second line, a command's continuation).
  for (const auto& h : headings) {
    std::vector<std::string> under = section(lines, h);
    for (size_t i = 0; i < under.size(); ++i) {
      const std::string& l = under[i];
      bool numbered =
          l.size() > 5 && l.substr(0, 4) == "    " && l[4] >= '1' && l[4] <= '9' && l[5] == '.';
      bool continued = i > 0 && l.substr(0, 3) == "   ";
      EXPECT_TRUE(numbered || continued || (l.substr(0, 2) == "  " && l[2] != ' ')) << l;
    }
  }
}

// The columns a terminal shows: code points, the title's em dash one.
size_t columns(const std::string& line) {
  size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// A command's flag rows, one entry per row of the table it shows: the
// first line, then the description's lines.
std::vector<std::vector<std::string>> flagEntries(const std::vector<std::string>& section) {
  std::vector<std::vector<std::string>> entries;
  for (const std::string& l : section) {
    if (l.rfind("  -", 0) == 0) {
      entries.push_back({l});
    } else {
      EXPECT_FALSE(entries.empty()) << l;
      if (!entries.empty()) entries.back().push_back(l);
    }
  }
  return entries;
}

// Every flag row: the names in 10 columns and "string" in 9 for a flag
// with a value, the description at column 21; a name too long for its
// column alone on its line (with "string" after it); description lines
// wrapped at column 21; nothing past 80 columns.
void expectFlagRows(const std::string& text, Subcommand command) {
  std::vector<std::string> lines = linesOf(text);
  for (const std::string& l : lines) EXPECT_LE(columns(l), 80u) << l;
  std::vector<std::vector<std::string>> entries = flagEntries(section(lines, "Flags:"));
  size_t e = 0;
  for (const Flag& f : flagTable()) {
    if (command != Subcommand::kExport && !takes(ownerOf(f), command)) continue;
    ASSERT_LT(e, entries.size()) << f.name;
    const std::vector<std::string>& entry = entries[e++];
    std::string names;
    for (const std::string& s : spellings(f)) names += (names.empty() ? "" : ", ") + s;
    const std::string type = ownerOf(f).kind == FlagKind::kBoolean ? "" : "string";
    const std::string& first = entry[0];
    size_t description = 1;
    if (names.size() + (type.empty() ? 0 : 1) <= 10) {
      EXPECT_EQ(first.substr(0, 12), "  " + names + std::string(10 - names.size(), ' ')) << first;
      EXPECT_EQ(first.substr(12, 9), type + std::string(9 - type.size(), ' ')) << first;
      ASSERT_GT(first.size(), 21u) << first;
      EXPECT_NE(first[21], ' ') << first;
      description = 0;
    } else {
      EXPECT_EQ(first, "  " + names + (type.empty() ? "" : " " + type));
      EXPECT_GE(entry.size(), 2u) << first;
    }
    for (size_t i = 1; i < entry.size(); ++i) {
      EXPECT_EQ(entry[i].substr(0, 21), std::string(21, ' ')) << entry[i];
      EXPECT_NE(entry[i][21], ' ') << entry[i];
    }
    if (!f.sameAs.empty() && description < entry.size()) {
      EXPECT_NE(entry[description].find("Same as --" + std::string(f.sameAs)), std::string::npos);
    }
  }
  EXPECT_EQ(e, entries.size());
}

TEST(UsageText, FlagRowsFollowTheTable) {
  expectFlagRows(std::string(usageText()), Subcommand::kExport);
  for (const CommandInfo& c : kCommands) {
    if (c.command != Subcommand::kExport) expectFlagRows(helpText(c.command), c.command);
  }
}

TEST(UsageText, FirstFiveRowsAndEnvironmentColumns) {
  std::vector<std::string> lines = linesOf(usageText());
  std::vector<std::string> flags = section(lines, "Flags:");
  ASSERT_GE(flags.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(flags.begin(), flags.begin() + 5),
            (std::vector<std::string>{
                "  --app     string   Azure App Service web app name (required)",
                "  --rg      string   Resource group name (required)",
                "  -o        string   Output file path (default \".env\")",
                "  --raw              Write values without quoting or escaping",
                "  --version          Print version and exit",
            }));
  // The formats' names, and where each writes without -o.
  std::string text(usageText());
  EXPECT_NE(text.find("Output format: " + outputFormatList(true).substr(0, 20)), std::string::npos);
  std::string prose;
  for (const std::string& l : section(lines, "Output format:")) prose += l.substr(1);
  EXPECT_NE(prose.find("Without -o, dotenv writes .env, json and shell write to standard output "
                       "and local-settings writes local.settings.json."),
            std::string::npos)
      << prose;

  std::vector<std::string> env = section(lines, "Environment variables:");
  const std::vector<std::string> vars = {"AZURE_SUBSCRIPTION_ID", "AZURE_CLIENT_ID",
                                         "AZURE_CLIENT_SECRET",   "AZURE_TENANT_ID",
                                         "AZURE_LOG_LEVEL",       "AZURE_CONFIG_DIR"};
  ASSERT_EQ(env.size(), vars.size());
  for (size_t i = 0; i < vars.size(); ++i) {
    EXPECT_EQ(env[i].substr(0, 30), "  " + vars[i] + std::string(28 - vars[i].size(), ' '))
        << env[i];
    EXPECT_NE(env[i][30], ' ') << env[i];
  }

  // Six sources, the first over two lines.
  std::vector<std::string> auth = section(lines, "Authentication:");
  ASSERT_EQ(auth.size(), 8u);
  EXPECT_EQ(auth[1].substr(0, 7), "    1. ");
  EXPECT_EQ(auth[2].substr(0, 8), "       A");
  for (int n = 2; n <= 6; ++n)
    EXPECT_EQ(auth[n + 1].substr(0, 7), "    " + std::to_string(n) + ". ");
  std::vector<std::string> sub = section(lines, "Subscription detection:");
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_NE(sub[1].find("AZURE_SUBSCRIPTION_ID"), std::string::npos);
  EXPECT_NE(sub[2].find(".azure/azureProfile.json"), std::string::npos);
}

TEST(UsageText, ExamplesEachACommentThenCommands) {
  std::vector<std::string> lines = linesOf(usageText());
  size_t i = 0;
  while (lines[i] != "Examples:") ++i;
  int examples = 0;
  for (++i; lines[i] != "Documentation:"; ++i) {
    ASSERT_EQ(lines[i].rfind("  # ", 0), 0u) << lines[i];
    ++examples;
    ++i;
    ASSERT_FALSE(lines[i].empty());
    while (!lines[i].empty()) {
      EXPECT_EQ(lines[i].rfind("  ", 0), 0u);
      EXPECT_NE(lines[i][2], '#');
      ++i;
    }
    std::string command = examples <= 4 ? "cfgpull --app my-api --rg my-resource-group"
                                        : "cfgpull run --app my-api --rg my-resource-group -- ";
    EXPECT_NE(lines[i - 1].find(command), std::string::npos);
  }
  EXPECT_EQ(examples, 5);
}

// The run form is the second usage line, after the export's.
TEST(UsageText, UsageShowsBothForms) {
  std::vector<std::string> usage = section(linesOf(usageText()), "Usage:");
  EXPECT_EQ(usage, (std::vector<std::string>{
                       "  cfgpull --app <name> --rg <resource-group> [flags]",
                       "  cfgpull run --app <name> --rg <resource-group> [flags] -- <command> "
                       "[args...]"}));
}

TEST(PrintUsage, OneWriteToStandardError) {
  std::vector<std::string> out, err;
  printUsage(Output{[&](std::string_view s) { out.emplace_back(s); },
                    [&](std::string_view s) { err.emplace_back(s); }});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(err, std::vector<std::string>{std::string(usageText())});
}

}  // namespace
}  // namespace cfg
