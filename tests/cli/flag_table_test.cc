#include "cli/flag_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace cfg {
namespace {

// What the parser, the help and the docs tests rely on: one meaning per
// name, a destination of the row's kind, and a sameAs row that is the
// same flag as its row.
TEST(FlagTable, RowsAreConsistent) {
  std::set<std::string> names;
  for (const Flag& f : flagTable()) {
    for (const std::string& s : spellings(f)) {
      std::string bare = s.substr(s.find_first_not_of('-'));
      EXPECT_TRUE(names.insert(bare).second) << "two flags named " << bare;
      EXPECT_NE(bare, "h");  // the parser's help request
      EXPECT_NE(bare, "help");
    }
    EXPECT_TRUE(f.letter.size() <= 1) << f.name;
    EXPECT_NE(f.commands, 0u) << f.name;
    const int destinations = (f.boolean != nullptr) + (f.text != nullptr) + (f.list != nullptr);
    if (!f.sameAs.empty()) {
      const Flag* owner = findFlag(f.sameAs);
      ASSERT_NE(owner, nullptr) << f.name;
      EXPECT_TRUE(owner->sameAs.empty()) << f.name;
      EXPECT_EQ(f.kind, owner->kind) << f.name;
      EXPECT_EQ(f.commands, owner->commands) << f.name;
      EXPECT_EQ(destinations, 0) << f.name;
      EXPECT_TRUE(f.help.empty()) << f.name;
      continue;
    }
    EXPECT_EQ(destinations, 1) << f.name;
    EXPECT_EQ(f.boolean != nullptr, f.kind == FlagKind::kBoolean) << f.name;
    EXPECT_EQ(f.text != nullptr, f.kind == FlagKind::kString) << f.name;
    EXPECT_EQ(f.list != nullptr, f.kind == FlagKind::kList) << f.name;
    EXPECT_TRUE(f.kind != FlagKind::kBoolean || f.check == nullptr) << f.name;
    EXPECT_FALSE(f.help.empty()) << f.name;
  }
  for (const CommandInfo& c : kCommands) EXPECT_EQ(&commandInfo(c.command), &c);
}

}  // namespace
}  // namespace cfg
