// What a backup holds: every file of the folder that its own .gitignore keeps, as it is in the
// folder, on the server; whatever cannot be held is named and the run is not a success. Each
// case runs the backup end to end and then reads the server's repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "backup/chunks/chunked_path.h"
#include "backup/git/content_report.h"
#include "backup/protocol/shell_quote.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
using test::Contains;
using test::Joined;
namespace fs = std::filesystem;

class BackupContentTest : public BackupServerTest {
 protected:
  // The modes and paths of the newest backup on the server, one "mode path" a line.
  std::string ServerTree(const std::string& user) {
    return ServerGit(user, "ls-tree -r --format='%(objectmode) %(path)' refs/heads/master");
  }
  // Every version of a file that the server's history holds.
  std::vector<std::string> ServerVersions(const std::string& user, const std::string& path) {
    std::istringstream commits(ServerGit(user, "rev-list refs/heads/master"));
    std::vector<std::string> versions;
    for (std::string commit; std::getline(commits, commit);) {
      const std::string version = ServerGit(user, "cat-file blob " + commit + ":" + ShellQuote(path) + " 2>/dev/null");
      if (!version.empty()) versions.push_back(version);
    }
    return versions;
  }
  void MakeRepository(const std::string& folder) {
    fs::create_directories(PathFromUtf8(folder));
    Git(folder, "init -q && git config user.name 项目 && git config user.email p@example.invalid");
  }
};

TEST_F(BackupContentTest, EveryFileOfRealWorldFoldersReachesTheServer) {
  struct TRow {
    const char* Name;
    std::function<void(const std::string& folder)> Prepare;
    std::map<std::string, std::string> OnServer;  // path → bytes; "<无>": not backed up
    std::string LogLine;                          // a line the run must log, or empty
    bool PlainGitAgrees = false;                  // plain git in the folder sees nothing to stage
  };
  const TRow rows[] = {
      {"nested",
       [this](const std::string& folder) {
         MakeRepository(folder + "/项目");
         test::WriteFileBytes(folder + "/项目/a.txt", "提交过的");
         Git(folder + "/项目", "add . && git commit -qm 项目的提交");
         // How an older backup recorded the project: an empty git link.
         Git(folder, "add 项目 2>/dev/null; git commit -qm 旧的备份");
         test::WriteFileBytes(folder + "/项目/a.txt", "改过的");
         test::WriteFileBytes(folder + "/项目/新.txt", "新的");
       },
       {{"项目/a.txt", "改过的"}, {"项目/新.txt", "新的"}},
       ""},
      {"fresh",
       [this](const std::string& folder) {
         MakeRepository(folder + "/草稿");
         MakeRepository(folder + "/草稿/更深");
         test::WriteFileBytes(folder + "/草稿/f.txt", "草稿");
         test::WriteFileBytes(folder + "/草稿/更深/g.txt", "更深");
         test::WriteFileBytes(folder + "/别的.txt", "别的");
       },
       {{"草稿/f.txt", "草稿"}, {"草稿/更深/g.txt", "更深"}, {"别的.txt", "别的"}},
       ""},
      {"excludes",
       [this](const std::string& folder) {
         // Ignore rules set up for other work, by default place and by setting.
         fs::create_directories(Home() / ".config" / "git");
         test::WriteFileBytes(Home() / ".config" / "git" / "ignore", "*.docx\n");
         test::WriteFileBytes(Home() / "其他忽略", "*.xlsx\n");
         Shell("git config --global core.excludesFile '~/其他忽略'");
         test::WriteFileBytes(folder + "/报告.docx", "报告");
         test::WriteFileBytes(folder + "/表.xlsx", "表");
         // A rule that belongs to the folder's content still applies.
         fs::create_directories(PathFromUtf8(folder + "/代码"));
         test::WriteFileBytes(folder + "/代码/.gitignore", "*.tmp\n");
         test::WriteFileBytes(folder + "/代码/x.tmp", "临时");
       },
       {{"报告.docx", "报告"}, {"表.xlsx", "表"}, {"代码/x.tmp", "<无>"}},
       ""},
      {"locks",
       [](const std::string& folder) {
         test::WriteFileBytes(folder + "/.git/refs/heads/master.lock", "");
         test::WriteFileBytes(folder + "/.git/HEAD.lock", "");
         test::WriteFileBytes(folder + "/锁.txt", "锁");
       },
       {{"锁.txt", "锁"}},
       test::InFolder("", ".git/refs/heads/master.lock") + "\"，现在没有Git程序在使用这个备份库，已删除它并重试"},
      {"attributes",
       [this](const std::string& folder) {
         // A project's line-end, keyword and LFS rules, with LFS set up as Git for Windows installs
         // it (git-lfs itself is not there: a required filter that runs fails the add).
         Shell("git config --global filter.lfs.clean 'git-lfs clean -- %f' && "
               "git config --global filter.lfs.smudge 'git-lfs smudge -- %f' && "
               "git config --global filter.lfs.process 'git-lfs filter-process' && "
               "git config --global filter.lfs.required true");
         test::WriteFileBytes(folder + "/.gitattributes", "*.txt text eol=crlf\n*.psd filter=lfs diff=lfs merge=lfs -text\n"
                                                          "*.c ident\n*.xml working-tree-encoding=UTF-16\n");
         test::WriteFileBytes(folder + "/说明.txt", "第一行\r\n第二行\r\n");
         test::WriteFileBytes(folder + "/图.psd", "8BPS");
         test::WriteFileBytes(folder + "/a.c", "/* $Id: 旧的 $ */\n");
         test::WriteFileBytes(folder + "/b.xml", "<a/>\n");
       },
       {{"说明.txt", "第一行\r\n第二行\r\n"}, {"图.psd", "8BPS"}, {"a.c", "/* $Id: 旧的 $ */\n"}, {"b.xml", "<a/>\n"}},
       "",
       true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto plan = CheckedPlan(row.Name, row.Name);
    row.Prepare(plan->BkupPath);
    // A nested project's own repository is left exactly as it was.
    const auto nestedState = [&] {
      return Git(plan->BkupPath + "/项目", "status --porcelain 2>&1; git rev-parse HEAD 2>&1; git ls-files -s 2>&1");
    };
    const std::string nestedBefore = nestedState();
    Backup(*plan, "备份");
    const auto log = BackupLog();
    EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
    EXPECT_TRUE(Contains(log, row.LogLine)) << Joined(log);
    EXPECT_EQ(ServerHead(row.Name), LocalHead(*plan));
    for (const auto& [path, bytes] : row.OnServer) EXPECT_EQ(ServerFile(row.Name, path), bytes) << path;
    const std::string tree = ServerTree(row.Name);
    EXPECT_EQ(tree.find("160000"), std::string::npos) << tree;
    EXPECT_EQ(tree.find(".git/"), std::string::npos) << tree;
    EXPECT_EQ(tree.find(".lanqi"), std::string::npos) << tree;
    EXPECT_EQ(nestedState(), nestedBefore);
    if (row.PlainGitAgrees) {
      EXPECT_EQ(Git(plan->BkupPath, "status --porcelain 2>&1"), "");
    }
  }
}

// Rewrites a file in place, again and again, alternating two versions of one byte each; it
// stops only between two versions, so the file it leaves is whole.
class TRewriter {
 public:
  explicit TRewriter(const std::string& path) : FThread([this, path] { Run(path); }) {}
  ~TRewriter() {
    FStop = true;
    FThread.join();
  }
  TRewriter(const TRewriter&) = delete;
  TRewriter& operator=(const TRewriter&) = delete;

 private:
  void Run(const std::string& path) {
    std::fstream file(PathFromUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
    const std::size_t chunk = 64 * 1024;
    for (char version = 'A'; !FStop && file; version = version == 'A' ? 'B' : 'A') {
      const std::string bytes(chunk, version);
      file.seekp(0);
      // Each piece reaches the file at once, as another program's writes do.
      for (std::size_t offset = 0; offset < FileSize && file; offset += chunk) file.write(bytes.data(), chunk).flush();
    }
  }

  std::atomic<bool> FStop{false};
  std::thread FThread;

 public:
  static constexpr std::size_t FileSize = 4 * 1024 * 1024;
};

TEST_F(BackupContentTest, AFileRewrittenThroughoutTheRunIsNeverStoredTorn) {
  auto plan = CheckedPlan("torn", "torn");
  const std::string database = plan->BkupPath + "/账本.db";
  test::WriteFileBytes(database, std::string(TRewriter::FileSize, 'A'));
  Backup(*plan, "备份");
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(BackupLog());
  BackupLog();

  test::WriteFileBytes(plan->BkupPath + "/信.txt", "别的变动");
  {
    const TRewriter rewriter(database);
    Backup(*plan, "备份");
  }
  const auto log = BackupLog();
  std::cout << "Backup log of a run with a file that keeps changing:\n" << Joined(log);
  EXPECT_EQ(plan->LastExecResult, erFailed) << Joined(log);
  EXPECT_TRUE(Contains(log, "[警告] torn> 以下文件在备份时一直在变化（可能正被其他程序写入），这次没有备份它们的新内容：\"账本.db\""))
      << Joined(log);
  EXPECT_EQ(log.back(), "[警告] torn> 备份计划完成，但有文件没能备份，见上面的警告");
  EXPECT_EQ(ServerFile("torn", "信.txt"), "别的变动");
  EXPECT_EQ(ServerHead("torn"), LocalHead(*plan));

  // Once the file rests, its last version is backed up.
  Backup(*plan, "备份");
  EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(BackupLog());
  EXPECT_EQ(ServerFile("torn", "账本.db"), test::ReadFileBytes(database));
  for (const std::string& version : ServerVersions("torn", "账本.db"))
    EXPECT_EQ(version.find_first_not_of(version.front()), std::string::npos) << "a torn version is on the server";
}

TEST_F(BackupContentTest, TheCheckReportsWhatTheBackupsDoNotHoldAndChangesNothing) {
  auto plan = CheckedPlan("report", "report");
  const std::string folder = plan->BkupPath;
  fs::create_directories(folder + "/代码");
  test::WriteFileBytes(folder + "/代码/.gitignore", "*.tmp\n");
  test::WriteFileBytes(folder + "/代码/a.tmp", "a");
  test::WriteFileBytes(folder + "/代码/b.tmp", "b");
  test::WriteFileBytes(folder + "/旧.bak", "left out by the folder's own rules, as meant");
  fs::create_directory_symlink("/etc", folder + "/外链");
  fs::create_directory_symlink("代码", folder + "/内链");
  test::WriteFileBytes(folder + "/Readme.txt", "1");
  test::WriteFileBytes(folder + "/README.txt", "2");

  auto check = NewPlan("report", "report");
  ASSERT_TRUE(Check->CheckPlan(check.get()));
  const auto log = TakeLog();
  std::cout << "Report of a check:\n" << Joined(log);
  const std::vector<std::string> report(std::find(log.begin(), log.end(), "[信息] 备份内容报告："), log.end());
  EXPECT_EQ(report, (std::vector<std::string>{
                        "[信息] 备份内容报告：",
                        "[警告]     \"代码/.gitignore\"中的规则使2个文件不被备份：\"代码/a.tmp\"、\"代码/b.tmp\"",
                        "[警告]     以下链接指向备份文件夹以外，备份只保存链接本身，不保存它指向的内容：\"外链 -> /etc\"",
                        "[警告]     以下名称只有字母大小写不同，在Windows上只能保留其中一个：\"README.txt与Readme.txt\"",
                        "[成功] 本地仓库与服务器一致，\"report\"的备份计划没有问题"}));

  // A file beyond what Git for Windows stores whole (sparse: it takes no room) is no omission, since
  // it is stored in chunks; and a report reads the folder without touching the repository.
  const std::string huge = folder + "/巨大.iso";
  test::WriteFileBytes(huge, "");
  fs::resize_file(huge, 4ULL << 30);
  const std::string indexBefore = Git(folder, "ls-files -s; git status --porcelain");
  const auto lines = ReportLines(ReportContent(TWorkRepo(folder)));
  EXPECT_EQ(lines.size(), 3u);
  for (const TReportLine& line : lines) EXPECT_EQ(line.Text.find("巨大.iso"), std::string::npos) << line.Text;
  EXPECT_EQ(Git(folder, "ls-files -s; git status --porcelain"), indexBefore);
  fs::remove(huge);
}

// Needs a process that may not read every file: the test command also runs it without the
// rights that let root read anything.
TEST_F(BackupContentTest, AnUnreadableFileIsNamedAndBackedUpOnceReadable) {
  const fs::path probe = Root.Path() / "probe";
  test::WriteFileBytes(probe, "");
  fs::permissions(probe, fs::perms::none);
  if (std::ifstream(probe).is_open()) GTEST_SKIP() << "this process may read every file";

  auto plan = CheckedPlan("locked", "locked");
  const std::string folder = plan->BkupPath;
  test::WriteFileBytes(folder + "/邮件.pst", "邮件");
  fs::create_directories(folder + "/私人");
  test::WriteFileBytes(folder + "/私人/日记.txt", "日记");
  test::WriteFileBytes(folder + "/公开.txt", "公开");
  fs::permissions(folder + "/邮件.pst", fs::perms::none);
  fs::permissions(folder + "/私人", fs::perms::none);
  Backup(*plan, "备份");
  auto log = BackupLog();
  std::cout << "Backup log of a run with unreadable files:\n" << Joined(log);
  EXPECT_EQ(plan->LastExecResult, erFailed) << Joined(log);
  EXPECT_TRUE(Contains(log, "[警告] locked> 以下文件或文件夹无法读取（被其他程序占用或没有权限），没有备份：\"私人\"、\"邮件.pst\"") ||
              Contains(log, "[警告] locked> 以下文件或文件夹无法读取（被其他程序占用或没有权限），没有备份：\"邮件.pst\"、\"私人\""))
      << Joined(log);
  EXPECT_EQ(ServerFile("locked", "公开.txt"), "公开");
  EXPECT_EQ(ServerFile("locked", "邮件.pst"), "<无>");
  EXPECT_EQ(ServerHead("locked"), LocalHead(*plan));
  auto check = NewPlan("locked", "locked");
  const bool checked = Check->CheckPlan(check.get());
  const auto checkLog = TakeLog();
  ASSERT_TRUE(checked) << Joined(checkLog);
  EXPECT_TRUE(Contains(checkLog, "以下文件或文件夹无法读取（被其他程序占用或没有权限），不能备份：")) << Joined(checkLog);

  fs::permissions(folder + "/邮件.pst", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(folder + "/私人", fs::perms::owner_all);
  Backup(*plan, "备份");
  log = BackupLog();
  EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
  EXPECT_EQ(ServerFile("locked", "邮件.pst"), "邮件");
  EXPECT_EQ(ServerFile("locked", "私人/日记.txt"), "日记");

  // A big file that cannot be read, and nothing else changed: named, git's hints kept out.
  const std::string big = folder + "/归档.vhd";
  test::WriteFileBytes(big, "");
  fs::resize_file(big, ChunkedFileThreshold + 1);
  fs::permissions(big, fs::perms::none);
  Backup(*plan, "备份");
  log = BackupLog();
  EXPECT_EQ(plan->LastExecResult, erFailed) << Joined(log);
  EXPECT_TRUE(Contains(log, "[警告] locked> 以下文件或文件夹无法读取（被其他程序占用或没有权限），没有备份：\"归档.vhd\""))
      << Joined(log);
  EXPECT_TRUE(Contains(log, "[警告] locked> 备份计划完成，但有文件没能备份，见上面的警告")) << Joined(log);
  EXPECT_EQ(Joined(log).find("gitignore"), std::string::npos) << Joined(log);
  EXPECT_EQ(ServerHead("locked"), LocalHead(*plan));
}

}  // namespace
}  // namespace lanqi
