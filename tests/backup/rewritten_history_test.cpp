// How a kept backup is written anew: its parent lines alone change, so that the desktop and the
// server agree on the same commit without its parents.
#include <gtest/gtest.h>

#include "backup/protocol/rewritten_history.h"

namespace lanqi {
namespace {

TEST(RewrittenHistoryTest, OnlyTheParentLinesOfTheHeaderChange) {
  const std::string tree = "tree " + std::string(40, 't') + "\n";
  const std::string people = "author 张 <z@x> 1700000000 +0800\ncommitter 张 <z@x> 1700000000 +0800\n";
  const std::string message = "\n人工备份\nparent " + std::string(40, 'm') + " in the message stays\n";
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  const std::string twoParents = tree + "parent " + a + "\nparent " + b + "\n" + people + message;
  const std::string root = tree + people + message;
  EXPECT_EQ(WithParents(twoParents, {}), root);
  EXPECT_EQ(WithParents(twoParents, {c}), tree + "parent " + c + "\n" + people + message);
  EXPECT_EQ(WithParents(root, {c}), tree + "parent " + c + "\n" + people + message);
  EXPECT_EQ(WithParents(WithParents(twoParents, {c}), {}), WithParents(twoParents, {}));
  // A header alone (no message) keeps its shape.
  EXPECT_EQ(WithParents(tree + "parent " + a + "\n" + people, {}), tree + people);
}

}  // namespace
}  // namespace lanqi
