// The administrator's maintenance on a repository as the desktops leave it: the branch, a head
// kept from a forced push and the tag made for it are all backups, each chain written anew from
// what the policy keeps, the dropped ones gone for good.
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "backup/protocol/shell_quote.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

TEST(MaintenanceTest, EveryChainIsWrittenAnewFromTheBackupsThePolicyKeeps) {
  test::TTempFolder root;
  const std::string base = (root / "git").string(), work = (root / "work").string(), repo = base + "/u.git";
  const auto git = [&](const std::string& command) {
    return test::ShellOutput("cd " + ShellQuote(work) + " && git " + command + " 2>&1");
  };
  const auto server = [&](const std::string& command) {
    return test::ShellOutput("git --git-dir=" + ShellQuote(repo) + " " + command + " 2>&1");
  };
  const auto commit = [&](const std::string& content, const std::string& date) {
    test::ShellOutput("cd " + ShellQuote(work) + " && printf %s " + ShellQuote(content) + " > a.txt && git add a.txt && " +
                      "GIT_COMMITTER_DATE=" + date + " GIT_AUTHOR_DATE=" + date +
                      " git -c user.name=u -c user.email=u@x commit -q -m 备份");
    return git("rev-parse HEAD").substr(0, 40);
  };
  test::ShellOutput("mkdir -p " + ShellQuote(base) + " " + ShellQuote(work) + " && git init -q --bare " + ShellQuote(repo) +
                    " && cd " + ShellQuote(work) + " && git init -q && git symbolic-ref HEAD refs/heads/master");
  const std::string c1 = commit("1", "2026-11-01T10:00:00"), c2 = commit("2", "2026-11-02T10:00:00");
  const std::string c3 = commit("3", "2026-11-03T10:00:00");
  // The newest backup, made by a computer whose clock had gone back a month.
  const std::string c4 = commit("4", "2026-10-01T10:00:00");
  git("checkout -q -b other " + c1);
  const std::string k2 = commit("k", "2026-11-02T15:00:00");
  git("push -q " + ShellQuote(repo) + " master:master " + k2 + ":refs/lanqi/kept/" + k2 + " " + c2 +
      ":refs/tags/20261102_1000_自动备份维护_强制推送");
  const std::string treeC4 = server("rev-parse " + c4 + "^{tree}"), treeK2 = server("rev-parse " + k2 + "^{tree}");
  // Nothing younger than two hours is pruned: these are old.
  test::ShellOutput("find " + ShellQuote(repo + "/objects") + " -type f -exec touch -d '3 hours ago' {} +");

  const std::string report = test::ShellOutput(ShellQuote(BACKUP_SHELL) + " --base " + ShellQuote(base) +
                                               " --maintain --keep daily=2 2>&1; echo \"exit $?\"");
  // The newest of the last two days: the third backup, and the kept head of the second day; and
  // the branch's head, whatever its clock said.
  EXPECT_NE(report.find("u：5个备份，删除2个，保留3个"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("exit 0\n")) << report;
  EXPECT_EQ(server("rev-parse master^{tree}"), treeC4);
  EXPECT_EQ(server("rev-list --count master"), "2\n");
  EXPECT_EQ(server("rev-parse refs/lanqi/kept/" + k2 + "^{tree}"), treeK2);
  EXPECT_EQ(server("for-each-ref --format='%(refname)' refs/tags/"), "") << "its backup was dropped, and all before it";
  std::set<std::string> records;
  for (const std::string& id : {c3, c4, k2}) records.insert("refs/lanqi/rewritten/" + id + "\n");
  EXPECT_EQ(server("for-each-ref --format='%(refname)' refs/lanqi/rewritten/"),
            std::accumulate(records.begin(), records.end(), std::string()));
  for (const std::string& dropped : {c1, c2, c3, c4, k2})
    EXPECT_EQ(server("cat-file -e " + dropped + " || echo gone").substr(0, 4), "gone") << dropped;
  EXPECT_EQ(server("fsck --no-progress >/dev/null && echo whole"), "whole\n");

  // Nothing more to drop: the next night only packs.
  const std::string again = test::ShellOutput(ShellQuote(BACKUP_SHELL) + " --base " + ShellQuote(base) +
                                              " --maintain --keep daily=2 2>&1; echo \"exit $?\"");
  EXPECT_NE(again.find("u：3个备份，删除0个，保留3个"), std::string::npos) << again;
  EXPECT_EQ(server("rev-parse master^{tree}"), treeC4);
}

}  // namespace
}  // namespace lanqi
