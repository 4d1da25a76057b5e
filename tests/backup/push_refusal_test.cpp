// Which refusal of a push makes a run follow a server that dropped old backups: the branch's own,
// as behind, never another ref's of the same atomic push.
#include <gtest/gtest.h>

#include "backup/git/follow_rewrite.h"

namespace lanqi {
namespace {

TEST(PushRefusalTest, OnlyTheBranchRefusedAsBehindIsFollowed) {
  const struct {
    const char* Output;
    bool Behind;
  } cases[] = {
      {" ! [rejected]        master -> master (fetch first)\nerror: failed to push some refs to 'gitsrv:he.git'", true},
      {" ! [rejected]        master -> master (non-fast-forward)\n", true},
      {" ! [rejected]        master -> master (atomic push failed)\n"
       " ! [rejected]        refs/lanqi/runs -> refs/lanqi/runs (fetch first)\n",
       false},
      {" ! [remote rejected] master -> master (pre-receive hook declined)\n", false},
      {"fatal: Could not read from remote repository.\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRejectedAsBehind(c.Output), c.Behind) << c.Output;
}

}  // namespace
}  // namespace lanqi
