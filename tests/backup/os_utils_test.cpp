#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/app_errors.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "tests/support/env_guard.h"
#include "backup/git/os_utils.h"
#include "core/work_stop.h"
#include "tests/support/named_process.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using test::ReadFileBytes;
using test::TEnvGuard;
using test::TTempFolder;

TEST(RunInGitBashTest, CommandsOutputsAndExitCodes) {
  TTempFolder folder;
  // The desktop's language must not change git's phrases.
  TEnvGuard language("LANGUAGE", "zh_CN:zh");
  TEnvGuard all("LC_ALL", "zh_CN.UTF-8");
  struct TCase {
    const char* Name;
    std::string Command;
    bool Succeeds;
    std::string Output;  // expected exactly, unless Contains is set
    bool Contains;
  };
  const TCase cases[] = {
      {"quotes_pass_through", R"(printf '%s|' "double \"quoted\"" 'single' "张三")", true, R"(double "quoted"|single|张三|)", false},
      {"pipeline_ends_in_head", "git show --pretty=%h | head -n1", true, "not a git repository", true},
      {"git_status_outside_a_repository", "git status", false, "fatal: not a git repository", true},
      {"exit_code_of_bash", "echo partial; exit 3", false, "partial\n", false},
      {"standard_error_merged", "echo out; echo err >&2", true, "out\nerr\n", false},
      {"runs_in_the_given_folder", "pwd", true, folder.Path().string() + "\n", false},
      {"no_terminal_and_no_input", "tty; cat; echo done", true, "not a tty\ndone\n", false},
      {"nothing_asks_for_a_password", "echo $SSH_ASKPASS_REQUIRE $LC_MESSAGES", true, "never C\n", false},
  };
  for (const auto& c : cases) {
    const TGitResult ran = RunInGitBash(folder.Path().string(), c.Command);
    const std::string& output = ran.Output;
    EXPECT_EQ(ran.Succeeded, c.Succeeds) << c.Name << ": " << output;
    EXPECT_EQ(ran.Command, c.Command);
    if (c.Contains)
      EXPECT_NE(output.find(c.Output), std::string::npos) << c.Name << ": " << output;
    else
      EXPECT_EQ(output, c.Output) << c.Name;
  }
}

TEST(RunInGitBashTest, LargeOutputArrivesWholeWhileTheCommandRuns) {
  const TGitResult ran = RunInGitBash("", "head -c 6000000 /dev/zero | tr '\\0' x; echo end >&2");
  ASSERT_TRUE(ran);
  const std::string& output = ran.Output;
  ASSERT_EQ(output.size(), 6000004u);
  EXPECT_EQ(output.find_first_not_of('x'), 6000000u);
}

TEST(RunInGitBashTest, NoDescriptorOfOursReachesTheChild) {
  const int leaked = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 100);  // no close-on-exec
  ASSERT_GE(leaked, 100);
  const TGitResult listed = RunInGitBash("", "ls /proc/$$/fd | tr '\\n' ' '");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed.Output.find(std::to_string(leaked)), std::string::npos) << listed.Output;
  close(leaked);
}

TEST(RunInGitBashTest, ACommandWhoseCallerIsKilledOrStoppedGoesWithItsWholeProcessGroup) {
  // Sleeps of odd lengths that nothing else runs: one in the background, one in front.
  const std::string behind = "3600." + std::to_string(getpid()) + "1", front = "3600." + std::to_string(getpid()) + "2";
  const auto running = [&](const std::string& length) {
    return test::NamedProcessRunning("sleep", {length});
  };
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    _exit(RunInGitBash("", "sleep " + behind + " & sleep " + front + "; true") ? 0 : 1);
  }
  for (int i = 0; i < 200 && !(running(behind) && running(front)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(running(behind) && running(front));
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  for (int i = 0; i < 200 && (running(behind) || running(front)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(running(behind));
  EXPECT_FALSE(running(front));

  // Stopped work: the same, and the caller goes on.
  std::stop_source stop;
  std::thread work([&] {
    const TStopTokenScope scope(stop.get_token());
    EXPECT_FALSE(RunInGitBash("", "sleep " + behind + " & sleep " + front + "; true"));
  });
  for (int i = 0; i < 200 && !(running(behind) && running(front)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(running(behind) && running(front));
  stop.request_stop();
  work.join();
  EXPECT_FALSE(running(behind));
  EXPECT_FALSE(running(front));
}

TEST(OsUtilsTest, GitDetection) {
  EXPECT_EQ(FindProgramInPath(" git "), "/usr/bin/git");
  EXPECT_EQ(FindProgramInPath("no-such-program-here"), "");
  EXPECT_TRUE(IsGitInstalled());
  EXPECT_EQ(GetGitFolder(), "/usr/");
  EXPECT_EQ(GetGitPlatform(), GetWinPlatform());
  const std::string version = GetGitVersion();
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  {
    TEnvGuard path("PATH", "/nonexistent");
    EXPECT_FALSE(IsGitInstalled());
    EXPECT_EQ(GetGitVersion(), "");
    EXPECT_EQ(GetGitPlatform(), "");
    EXPECT_FALSE(RunInGitBash("", "true"));
  }
  const std::pair<const char*, const char*> outputs[] = {
      {"git version 2.31.1.windows.1\n", "2.31.1"}, {"  git version 2.45.1.windows.1 extra", "2.45.1"},
      {"git version 2.39.5", "2.39.5"},             {"git version 2.39", ""},
      {"git version", ""},                          {"", ""},
  };
  for (const auto& [output, expected] : outputs) EXPECT_EQ(ParseGitVersion(output), expected) << output;
}

TEST(OsUtilsTest, FoldersAndDrives) {
  TTempFolder folder;
  EXPECT_TRUE(IsFolderEmpty(folder.Path().string()));
  test::WriteFileBytes(folder / ".hidden", "");
  // A hidden file counts as content, and a missing folder is not reported as empty.
  EXPECT_FALSE(IsFolderEmpty(folder.Path().string()));
  EXPECT_FALSE(IsFolderEmpty((folder / "missing").string()));

  TEnvGuard home("HOME", folder.Path().string());
  // The old entry must be cleared; the home folder comes first in the list.
  std::vector<std::string> drives{"stale"};
  GetLocalDrives(drives);
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0], folder.Path().string());

  std::filesystem::create_directories(folder / "tree" / "sub");
  test::WriteFileBytes(folder / "tree" / "sub" / "f", "x");
  RemoveFolderTree((folder / "tree").string());
  EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
}

TEST(OsUtilsTest, DesktopShortcutsAndAutostart) {
  TTempFolder home;
  TEnvGuard homeVariable("HOME", home.Path().string());
  // Unset, so the autostart entry goes to .config below the home folder.
  TEnvGuard config("XDG_CONFIG_HOME", std::nullopt);
  // Without a desktop folder nothing is written and nothing fails.
  EXPECT_NO_THROW(CreateDesktopShortcut("/usr/bin/git", "x", "d"));

  std::filesystem::create_directories(home / "Desktop");
  CreateDesktopShortcut("/opt/old", "澜启运维助手", "old");
  CreateDesktopShortcut("/opt/my app/run", "澜启运维助手", "澜启公司内部运维助手，仅限于局域网内使用", "--admin",
                        "/opt/my app");
  // The second call used the same name and so replaced the first shortcut.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Desktop"), {}), 1);
  const auto shortcut = home / "Desktop" / "澜启运维助手.desktop";
  EXPECT_EQ(ReadFileBytes(shortcut),
            "[Desktop Entry]\nName=澜启运维助手\nType=Application\nExec=\"/opt/my app/run\" --admin\n"
            "Path=/opt/my app\nComment=澜启公司内部运维助手，仅限于局域网内使用\n");
  EXPECT_TRUE((std::filesystem::status(shortcut).permissions() & std::filesystem::perms::owner_exec) !=
              std::filesystem::perms::none);

  std::filesystem::create_directories(home / "张三 的工作文件");
  CreateDesktopShortcut((home / "张三 的工作文件").string(), "张三的工作文件", "");
  const std::string link = ReadFileBytes(home / "Desktop" / "张三的工作文件.desktop");
  EXPECT_NE(link.find("Type=Link\nURL=file://"), std::string::npos) << link;
  // A folder becomes a link whose address is percent-encoded UTF-8: 张 is E5 BC A0, and the blank
  // is %20.
  EXPECT_NE(link.find("%E5%BC%A0%E4%B8%89%20%E7%9A%84"), std::string::npos) << link;

  ASSERT_TRUE(SetAutostart("澜启桌面守卫", "\"/home/u/app/DeskGuard64\""));
  EXPECT_EQ(ReadFileBytes(home / ".config" / "autostart" / "澜启桌面守卫.desktop"),
            "[Desktop Entry]\nType=Application\nName=澜启桌面守卫\nExec=/home/u/app/DeskGuard64\n"
            "X-GNOME-Autostart-enabled=true\n");
  // A plain file stands where the configuration folder should be, so no folder can be made below
  // it, and the failure comes back as false instead of an exception.
  test::WriteFileBytes(home / "blocked", "");
  TEnvGuard blocked("XDG_CONFIG_HOME", (home / "blocked").string());
  EXPECT_FALSE(SetAutostart("x", "y"));
}

// The arguments of a desktop entry's Exec value, read by the Desktop Entry rules: the value's own
// escapes first, then quoting, then "%%".
std::vector<std::string> ExecArguments(const std::string& entry) {
  // 6 is the length of "\nExec=". The entry must have an Exec line below its first line, because a
  // failed search is not checked.
  const auto start = entry.find("\nExec=") + 6;
  const std::string raw = entry.substr(start, entry.find('\n', start) - start);
  std::string value;
  // First pass: a quoted c\\\\d becomes c\\d here, and the second pass turns that into c\d. A
  // backslash at the very end stays as it is.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    const char next = raw[++i];
    value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  std::vector<std::string> arguments;
  std::string current;
  // any remembers that quotes were seen, so that "" still counts as an empty argument.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\' && i + 1 < value.size()) {
      current += value[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !current.empty()) arguments.push_back(current);
      current.clear();
      // Doubled percent signs shrink to one, inside quotes too: 50%% is read as 50%.
      any = false;
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      current += '%';
      ++i;
    } else {
      current += c;
    }
  }
  if (any || !current.empty()) arguments.push_back(current);
  return arguments;
}

TEST(OsUtilsTest, DesktopEntriesStartWhatTheyName) {
  TTempFolder home;
  TEnvGuard homeVariable("HOME", home.Path().string());
  TEnvGuard config("XDG_CONFIG_HOME", std::nullopt);
  std::filesystem::create_directories(home / "Desktop");
  // A Windows command line (quoted program, then arguments) and the arguments it stands for.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\"/home/张 三/app/DeskGuard64\"", {"/home/张 三/app/DeskGuard64"}},
      {"/opt/app/run --admin", {"/opt/app/run", "--admin"}},
      {"\"/srv/100% $HOME/run\" \"a b\" c\\d \"say \\\"hi\\\"\" `x` 50%", {"/srv/100% $HOME/run", "a b", "c\\d", "say \"hi\"", "`x`", "50%"}},
  };
  int index = 0;
  for (const auto& [commandLine, arguments] : cases) {
    const std::string name = "entry" + std::to_string(index++);
    ASSERT_TRUE(SetAutostart(name, commandLine));
    const auto autostart = home / ".config" / "autostart" / (name + ".desktop");
    EXPECT_EQ(ExecArguments(ReadFileBytes(autostart)), arguments) << commandLine;
    EXPECT_EQ(test::ShellOutput("desktop-file-validate '" + autostart.string() + "'"), "") << commandLine;

    // Cuts the program off the command line and passes the rest on unparsed. For a quoted program
    // the rest starts with the closing quote, which is dropped; for /opt/app/run it is " --admin".
    std::string shortcutArguments = commandLine.substr(commandLine.find(arguments.front()) + arguments.front().size());
    if (!shortcutArguments.empty() && shortcutArguments.front() == '"') shortcutArguments.erase(0, 1);
    CreateDesktopShortcut(arguments.front(), name, "d", shortcutArguments);
    const auto shortcut = home / "Desktop" / (name + ".desktop");
    EXPECT_EQ(ExecArguments(ReadFileBytes(shortcut)), arguments) << commandLine;
    EXPECT_EQ(test::ShellOutput("desktop-file-validate '" + shortcut.string() + "'"), "") << commandLine;
  }
}

TEST(OsUtilsTest, DetachedProgramsAndHiddenRuns) {
  TTempFolder folder;
  const auto marker = folder / "started";
  // The shell sees "sh" as $0 and "one argument" as $1, so the marker shows that a blank doesn't
  // split an argument.
  StartDetached("/bin/sh", {"-c", "echo \"$1\" > '" + marker.string() + "'", "sh", "one argument"});
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The shell creates the marker when it opens the redirection, before echo has written, hence the
  // short extra wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadFileBytes(marker), "one argument\n");
  try {
    StartDetached("/nonexistent/program", {});
    ADD_FAILURE() << "no error";
  } catch (const EAppError& error) {
    // 2 is ENOENT. A failed start reaches the caller although the program would run detached.
    EXPECT_STREQ(error.what(), "Failed to execute /nonexistent/program : 2");
  }
  EXPECT_TRUE(RunHidden("/bin/sh", {"-c", "exit 0"}));
  EXPECT_FALSE(RunHidden("/bin/sh", {"-c", "exit 1"}));
  // A program that can't be started gives false here, where StartDetached throws.
  EXPECT_FALSE(RunHidden("/nonexistent/program", {}));
}

TEST(OsUtilsTest, ThePathReadAgainFromTheSystemStillFindsGit) {
  // Whether the machine names a PATH of its own or not, no program goes missing.
  TEnvGuard path("PATH", std::getenv("PATH"));
  RefreshPathFromSystem();
  EXPECT_EQ(FindProgramInPath("git"), "/usr/bin/git");
}

}  // namespace
}  // namespace lanqi
