// The Windows forms of the platform layer, each against the real system (Wine's).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "backup/plans/bkup_plan.h"
#include "backup/plans/plan_rules.h"
#include "backup/run/daemon_link.h"
#include "backup/store/dm_localdb.h"
#include "backup/git/os_utils.h"
#include "backup/git/work_repo.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/code_signature.h"
#include "platform/desktop.h"
#include "platform/desktop_notice.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "tests/support/app_data_home.h"
#include "tests/support/env_guard.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

// Goes through a path for the conversion alone: command lines, window titles and descriptions take
// this way too, and wstring() gives the text back with its slashes unchanged.
std::wstring WideOf(const std::string& text) { return PathFromUtf8(text).wstring(); }

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Each pair of digits gives one byte, so "e5bc" becomes the two bytes E5 and BC. A single digit
  // left at the end is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// What argument_echo printed: its working folder first, then its arguments.
std::vector<std::string> EchoedLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream text(output);
  for (std::string line; std::getline(text, line);) {
    // Standard output in text mode on Windows turns \n into \r\n, and getline takes off only the
    // \n. A line that is empty afterwards is kept, because it is how an empty argument was
    // printed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(FromHex(line));
  }
  return lines;
}

// WinVerifyTrust names no signer of a file without a valid signature: a program of ours, a
// file changed after signing or none at all. (A signed file needs a certificate chain that
// Wine's own store does not hold; this is left to a real Windows.)
TEST(WindowsCodeSignatureTest, AnUnsignedFileHasNoSigner) {
  EXPECT_EQ(VerifiedCodeSigner(RunningExecutablePath()), "");
  test::TTempFolder folder;
  test::WriteFileBytes(folder / "setup.exe", "MZ not a program");
  EXPECT_EQ(VerifiedCodeSigner((folder / "setup.exe").string()), "");
  EXPECT_EQ(VerifiedCodeSigner((folder / "missing.exe").string()), "");
}

TEST(WindowsProcessTest, EveryArgumentArrivesWholeAndUnchanged) {
  // A Windows program receives a single command line and splits it itself, so RunProgram has to
  // quote. Backslashes escape only before a quotation mark: the value ending in two of them also
  // contains a blank, so it is put in quotes and then needs four before the closing one. An empty
  // argument can only be passed as a pair of quotes.
  const std::vector<std::string> arguments = {
      "plain", "two words", "say \"hi\"", "trailing\\", "trailing two\\\\", "\\\"", "", "张三的工作文件",
      "C:\\Program Files\\Git\\bin\\bash.exe", "a\\\\b\"c d", "git commit -m \"自动备份 2024\"", "\t"};
  test::TTempFolder folder;
  const std::string workingFolder = PathToUtf8(folder.Path() / PathFromUtf8("工作"));
  fs::create_directory(PathFromUtf8(workingFolder));
  std::string output;
  const TProcessResult result = RunProgram(ARGUMENT_ECHO, arguments, workingFolder, TStandardError::Merge, output);
  ASSERT_TRUE(result.Started && result.Exited);
  // argument_echo exits with the number of its arguments, 12 here; another number means that one
  // was split, joined or lost.
  EXPECT_EQ(result.ExitCode, static_cast<int>(arguments.size()));
  std::vector<std::string> lines = EchoedLines(output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), workingFolder);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), arguments);
}

// A Git folder whose git and bash echo what they get, found first in PATH.
class TStandInGit {
 public:
  // argument_echo takes the place of both git.exe and bash.exe, so whatever the engine passes to
  // either comes back as hex lines for EchoedLines.
  TStandInGit() {
    fs::create_directories(Root / "cmd");
    fs::create_directories(Root / "bin");
    fs::copy_file(PathFromUtf8(ARGUMENT_ECHO), Root / "cmd" / "git.exe");
    fs::copy_file(PathFromUtf8(ARGUMENT_ECHO), Root / "bin" / "bash.exe");
  }
  // The order of the members matters: Root and FPath are built from Folder, and destruction runs
  // the other way, so the PATH guard goes first and the folder on disk last.
  test::TTempFolder Folder;
  const fs::path Root = Folder / "Git";

 private:
  // Only Git's cmd folder is in PATH, not bin, so bash.exe has to be reached through the Git
  // folder worked out from cmd.
  test::TEnvGuard FPath{"PATH", PathToUtf8(Folder / "Git" / "cmd") + ";C:\\windows\\system32"};
};

TEST(WindowsProcessTest, GitsBashGetsTheCommandWholeInTheWorkFolder) {
  TStandInGit git;
  const auto& folder = git.Folder;
  EXPECT_TRUE(IsGitInstalled());
  EXPECT_EQ(GetGitFolder(), PathToUtf8(git.Root) + "\\");

  const std::string command = "git commit -m \"自动备份 \\\"2024\\\"\" && echo 'done\\'";
  const TGitResult ran = RunInGitBash(folder.Path().string(), command);
  EXPECT_FALSE(ran) << "the echo's exit code is not 0";
  EXPECT_EQ(EchoedLines(ran.Output), (std::vector<std::string>{folder.Path().string(), "--login", "-c", command}));
}

TEST(WindowsProcessTest, ProgramsAreFoundInPathAndFailuresAreResults) {
  const std::string folder = PathToUtf8(PathFromUtf8(ARGUMENT_ECHO).parent_path());
  test::TEnvGuard path("PATH", folder + ";C:\\windows\\system32");
  // The blanks around the name belong to the case: the lookup has to ignore them.
  EXPECT_EQ(FindProgramInPath(" argument_echo "), PathToUtf8(PathFromUtf8(folder) / "argument_echo.exe"))
      << "the name with .exe, once the bare name is not found";
  EXPECT_EQ(FindProgramInPath("no_such_program"), "");
  std::string output;
  // The two ways of starting a program report a failure differently: RunProgram through Started,
  // StartDetached by throwing.
  EXPECT_FALSE(RunProgram("C:\\no\\such.exe", {}, "", TStandardError::Merge, output).Started);
  EXPECT_THROW(StartDetached("C:\\no\\such.exe", {}), EAppError);
}

TEST(WindowsProcessTest, GitNeverLooksAboveAWorkFolderAtTheDriveRoot) {
  TStandInGit git;
  // The folder has to lie directly below the drive root, which a temporary folder does not,
  // because the case tested is a parent that is the root itself.
  const std::string work = "C:\\lanqi-ceiling-test";
  fs::create_directory(PathFromUtf8(work));
  const std::string output = TWorkRepo(work).Run("git status").Output;
  // Removed before the checks, since a failed ASSERT leaves the test at once and the folder would
  // stay on the drive.
  fs::remove(PathFromUtf8(work));
  const std::vector<std::string> lines = EchoedLines(output);
  // The four lines are the working folder, --login, -c and the script, so lines[3] is the text
  // that bash would run.
  ASSERT_EQ(lines.size(), 4u) << output;
  EXPECT_TRUE(lines[3].starts_with("export GIT_CEILING_DIRECTORIES='C:\\'; ")) << lines[3];
}

TEST(WindowsMachineTest, PlatformNamesFollowTheEnvironmentAndPath) {
  {
    // 64-bit Windows sets this variable and 32-bit Windows does not, which lets the test play both
    // systems. The block ends this guard before noX86 below changes the same variable.
    test::TEnvGuard x86("ProgramFiles(x86)", "C:\\Program Files (x86)");
    EXPECT_EQ(GetWinPlatform(), "Win64");
    // With both Git folders in PATH and the (x86) one first, the answer is Win32. A Git folder
    // outside both program folders gives an empty text, not a guess.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\windows;C:\\Program Files (x86)\\Git\\cmd;C:\\Program Files\\Git\\cmd", "Win32"},
        {"C:\\windows;C:\\Program Files\\Git\\cmd", "Win64"},
        {"C:\\windows;D:\\mygit\\bin", ""}};
    for (const auto& [value, platform] : cases) {
      test::TEnvGuard path("PATH", value);
      EXPECT_EQ(GetGitPlatform(), platform) << value;
    }
  }
  test::TEnvGuard noX86("ProgramFiles(x86)", std::nullopt);
  EXPECT_EQ(GetWinPlatform(), "Win32");
  EXPECT_EQ(OwnBuildPlatform(), "Win32");
}

TEST(WindowsMachineTest, DrivesGitShellPathsAndTheSystemPath) {
  // D:\work\docs becomes /D/work/docs: the colon goes, the letter keeps its case and the slashes
  // turn. A network folder has no drive letter to translate, so it gives an empty text, as an
  // empty input does.
  const std::pair<const char*, const char*> gitPaths[] = {
      {"D:\\work\\docs", "/D/work/docs"}, {"D:\\", "/D/"}, {"\\\\server\\share\\dir", ""}, {"", ""}};
  for (const auto& [folder, git] : gitPaths) EXPECT_EQ(GitShellPath(folder), git) << folder;

  // The entry put in beforehand has to be gone afterwards: it is no drive, so the loop below would
  // fail on it if GetLocalDrives only added to the list.
  std::vector<std::string> drives{"stale"};
  GetLocalDrives(drives);
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  for (const auto& drive : drives) EXPECT_EQ(GetDriveTypeW(WideOf(drive).c_str()) == DRIVE_FIXED || GetDriveTypeW(WideOf(drive).c_str()) == DRIVE_REMOVABLE, true) << drive;

  const std::string stored = ReadSystemPath();
  ASSERT_NE(stored, "");
  // This value must vanish in the refresh, which shows that the stored path replaces the process's
  // own instead of being added to it.
  test::TEnvGuard path("PATH", "C:\\only\\mine");
  RefreshPathFromSystem();
  const std::string refreshed = GetEnvironmentValue("PATH");
  EXPECT_EQ(refreshed.find("C:\\only\\mine"), std::string::npos);
  EXPECT_EQ(refreshed.find('%'), std::string::npos) << "references are expanded: " << refreshed;
  EXPECT_NE(FindProgramInPath("cmd"), "") << refreshed;
}

TEST(WindowsFilesTest, AttributesEmptinessAndFolderRemoval) {
  test::TTempFolder folder;
  const std::string root = folder.Path().string();
  EXPECT_TRUE(IsFolderEmpty(root));
  // A missing folder counts as not empty, so false does not prove that the folder exists.
  EXPECT_FALSE(IsFolderEmpty(root + "\\missing"));
  const std::string ini = root + "\\desktop.ini";
  test::WriteFileBytes(folder / "desktop.ini", "x");
  SetFileAttributesTo(ini, {.ReadOnly = true, .Hidden = true, .System = true});
  const DWORD attributes = GetFileAttributesW(WideOf(ini).c_str());
  // Other bits are masked out, since the file system may set some of its own, such as the archive
  // bit.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_FALSE(IsFolderEmpty(root)) << "a hidden desktop.ini counts";
  SetFolderSystem(root);
  EXPECT_EQ(GetFileAttributesW(WideOf(root).c_str()) & FILE_ATTRIBUTE_SYSTEM, static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM));

  const fs::path tree = folder / "tree";
  fs::create_directories(tree / "objects" / "ab");
  test::WriteFileBytes(tree / "objects" / "ab" / "cdef", "object");
  // Git writes its object files read-only, and DeleteFile refuses such a file until the attribute
  // is cleared, so a plain removal of a repository could stop halfway.
  SetFileAttributesTo((tree / "objects" / "ab" / "cdef").string(), {.ReadOnly = true});
  RemoveFolderTree(tree.string());
  EXPECT_FALSE(fs::exists(tree)) << "read-only files go too";
}

TEST(WindowsFilesTest, NamesWindowsCannotHoldAreNamed) {
  // The last name only begins like the device con. The part before the dot counts as a whole,
  // which is why CON.txt and lpt1.log are refused below.
  for (const char* name : {"a.txt", "报告 (恢复前 2024-03-01 0900).docx", ".gitignore", "console.txt"})
    EXPECT_EQ(FileNameProblem(name), "") << name;
  // Windows strips a dot or blank at the end of a name, so a file restored under such a name would
  // end up under another one.
  for (const char* name : {"a:b.txt", "what?", "con", "CON.txt", "lpt1.log", "ends with a dot.", "ends with a blank ",
                           "tab\there", "a\\b", "..", ""})
    EXPECT_NE(FileNameProblem(name), "") << name;
}

// Windows compares file names without regard to letter case: so does a plan folder's rule.
TEST(WindowsFilesTest, PlanFoldersAreComparedAsWindowsComparesNames) {
  EXPECT_TRUE(IsAtOrInsideFolder("c:\\WINDOWS\\System32", "C:\\windows"));
  EXPECT_TRUE(IsAtOrInsideFolder("C:\\Windows\\", "C:\\windows"));
  // A common beginning is not enough: the match has to end at a separator, or WindowsApps would
  // count as lying inside windows.
  EXPECT_FALSE(IsAtOrInsideFolder("C:\\WindowsApps", "C:\\windows"));
  EXPECT_FALSE(IsAtOrInsideFolder("D:\\windows", "C:\\windows"));
  const std::vector<std::string> system = SystemFolders();
  // Asks whether f contains system32, so the list may name C:\windows or system32 itself.
  const auto holdsSystem32 = [](const std::string& f) { return IsAtOrInsideFolder("C:\\windows\\system32", f); };
  EXPECT_NE(std::find_if(system.begin(), system.end(), holdsSystem32), system.end());
  const std::pair<const char*, const char*> folders[] = {
      {"D:\\", "是整个磁盘或文件系统的根目录"},
      {"c:\\program files\\软件", "在系统的文件夹"},  // also for a 32-bit program, told of "Program Files (x86)"
      {"C:\\WINDOWS\\temp\\工作", "在系统的文件夹"},
      {"D:\\张三的工作文件", ""},
  };
  for (const auto& [folder, reason] : folders) {
    const std::string error = PlanFolderError(folder);
    // An empty reason marks an allowed folder, where the whole error must be empty; otherwise the
    // reason only has to occur somewhere in the text.
    if (*reason) {
      EXPECT_NE(error.find(reason), std::string::npos) << folder << ": " << error;
    } else {
      EXPECT_EQ(error, "") << folder;
    }
  }
  EXPECT_NE(PlanFolderError(HomeFolder()).find("是用户的主目录"), std::string::npos) << HomeFolder();
}

TEST(WindowsFilesTest, AFileHeldWithoutSharingCannotBeReadUntilLetGo) {
  test::TTempFolder temp;
  const std::string mailbox = PathToUtf8(temp.Path() / PathFromUtf8("邮件.pst"));
  test::WriteFileBytes(PathFromUtf8(mailbox), "mail");
  {
    // How a mail program holds its store.
    const HANDLE held = CreateFileW(WideOf(mailbox).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The share mode of 0 above refuses any further open until the handle is closed, even one from
    // this same process.
    EXPECT_FALSE(CanReadFile(mailbox));
    CloseHandle(held);
  }
  EXPECT_TRUE(CanReadFile(mailbox));
  EXPECT_FALSE(IsLinkEntry(mailbox));
  EXPECT_FALSE(IsLinkEntry(PathToUtf8(temp.Path())));
}

// Whole files replaced (the big files' record, the .sig files, the key store, .gitconfig): over
// an existing file, and over one that another program holds for a moment.
TEST(WindowsFilesTest, AFileIsReplacedWholeAlsoWhileAnotherProgramHoldsItForAMoment) {
  test::TTempFolder temp;
  const std::string file = PathToUtf8(temp.Path() / PathFromUtf8("记录") / "info");
  // The folder of the file does not exist yet, so the first call has to create it; the second one
  // meets an existing file.
  ASSERT_TRUE(ReplaceFileWith(file, "first"));
  ASSERT_TRUE(ReplaceFileWith(file, "second"));
  EXPECT_EQ(test::ReadFileBytes(PathFromUtf8(file)), "second");
  const HANDLE held = CreateFileW(WideOf(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle is closed from a second thread while the call below is already running, so
  // ReplaceFileWith has to keep trying for longer than these 300 ms.
  std::thread letGo([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(held);
  });
  EXPECT_TRUE(ReplaceFileWith(file, "third"));
  // A std::thread destroyed before it is joined ends the program. The check above is therefore an
  // EXPECT, which goes on after a failure, and not an ASSERT.
  letGo.join();
  EXPECT_EQ(test::ReadFileBytes(PathFromUtf8(file)), "third");
  EXPECT_EQ(std::distance(fs::directory_iterator(PathFromUtf8(file).parent_path()), fs::directory_iterator()), 1)
      << "nothing left beside it";
}

TEST(WindowsDesktopTest, TheRunKeyValueIsWrittenAsGiven) {
  const std::string name = "澜启测试启动项";
  const std::string command = "\"C:\\Users\\张三\\AppData\\Local\\DeskGuard64.exe\" --quiet";
  ASSERT_TRUE(SetAutostart(name, command));
  wchar_t value[1024];
  // RegGetValueW counts in bytes, not characters: 2048 for these 1024 wide characters. It also
  // writes the size it used back here.
  DWORD bytes = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", WideOf(name).c_str(),
                         RRF_RT_REG_SZ, nullptr, value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), WideOf(command));
  // The value went into the user's real Run key, so it has to go again, or the next logon would
  // try to start the invented program.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", WideOf(name).c_str());
}

TEST(WindowsDesktopTest, ABalloonOfTheNotificationAreaAndItsClick) {
  // Declared before the notifier, whose callback holds a reference to it, so that it outlives the
  // notifier. It takes one click only: a second set_value would throw.
  std::promise<void> clicked;
  std::future<void> click = clicked.get_future();
  TDesktopNotifier notifier("澜启测试", [&] { clicked.set_value(); });
  // Longer than a balloon holds, ending in a character of two UTF-16 units.
  const std::string body = std::string(300, 'x') + "😀";
  std::string whyNot;
  // A failed Show does not end the test: the notifier's window is expected either way, and the
  // click is sent to that window directly.
  if (!notifier.Show({"已经4天没有成功备份：张三", body, "打开自动备份维护"}, whyNot)) {
    EXPECT_EQ(whyNot, "无法在通知区域显示提醒") << "Wine without a display has no notification area";
  }
  // The shell tells the icon's window of a click on the balloon with the icon's callback message.
  HWND window = FindWindowW(L"LanqiDesktopNotifier", WideOf("澜启测试").c_str());
  ASSERT_NE(window, nullptr);
  // The message number and the icon number 1 have to agree with those the notifier uses for its
  // icon, or the click is not recognised.
  SendMessageW(window, WM_APP + 1, 1, NIN_BALLOONUSERCLICK);
  // The callback may run on another thread, so the test waits for it instead of looking once.
  EXPECT_EQ(click.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The shortcut's settings as the shell reads them back.
struct TLinkSettings {
  std::wstring Target, Arguments, Folder, Description;
};

// Needs COM initialised on the calling thread. After a failure the remaining fields stay empty,
// and the caller's comparisons then fail.
TLinkSettings ReadShortcut(const fs::path& file) {
  TLinkSettings settings;
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))));
  // The EXPECT above does not leave the function, so a null pointer can still arrive here.
  if (!link) return settings;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
    wchar_t text[MAX_PATH * 2] = {};
    // SLGP_RAWPATH asks for the path as it is stored, without expanding environment references in
    // it.
    link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
    settings.Target = text;
    link->GetArguments(text, MAX_PATH * 2);
    settings.Arguments = text;
    link->GetWorkingDirectory(text, MAX_PATH * 2);
    settings.Folder = text;
    link->GetDescription(text, MAX_PATH * 2);
    settings.Description = text;
  }
  // QueryInterface may have failed and left this null, while link is known to be valid here.
  if (persist) persist->Release();
  link->Release();
  return settings;
}

TEST(WindowsDesktopTest, AShortcutIsSavedOnTheDesktopAndReplaced) {
  // ReadShortcut creates its shell link through COM on this thread. CoUninitialize at the end is
  // the counterpart and comes after the interfaces have been released.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t desktop[MAX_PATH] = {};
  // The TRUE at the end has the desktop folder created if the profile has none yet.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, TRUE));
  const fs::path file = fs::path(desktop) / L"澜启测试快捷方式.lnk";
  const std::string target = RunningExecutablePath();
  CreateDesktopShortcut(target, "澜启测试快捷方式", "第一个", "--a \"b c\"", "C:\\windows");
  // The same name gives the same .lnk file, while the arguments and the description differ from
  // the first call, so reading it back tells which of the two calls it holds.
  CreateDesktopShortcut(target, "澜启测试快捷方式", "设定了自动备份的文件夹", "--admin", "C:\\windows");
  const TLinkSettings settings = ReadShortcut(file);
  EXPECT_EQ(settings.Target, WideOf(target));
  EXPECT_EQ(settings.Arguments, L"--admin");
  EXPECT_EQ(settings.Folder, L"C:\\windows");
  EXPECT_EQ(settings.Description, WideOf("设定了自动备份的文件夹")) << "the newer one";
  // The file lies on the user's real desktop and not in a temporary folder, so nothing else clears
  // it away.
  fs::remove(file);
  CoUninitialize();
}

// The build writes the .version file the daemon itself would write, as the daemon writes it.
TEST(WindowsDaemonBuildTest, TheBuildsVersionFileIsTheOneTheDaemonWrites) {
  test::TTempFolder folder;
  const fs::path written = folder.Path() / "DeskGuard64.version";
  std::string output;
  const TProcessResult result = RunProgram(DESKGUARD_PROGRAM, {"--write-version-file", PathToUtf8(written)}, "",
                                           TStandardError::Merge, output);
  ASSERT_TRUE(result.Started);
  EXPECT_EQ(result.ExitCode, 0) << output;
  const std::string bytes = test::ReadFileBytes(written);
  EXPECT_EQ(bytes, test::ReadFileBytes(PathFromUtf8(DESKGUARD_VERSION_FILE)));
  // The daemon of a 32-bit build is the Win32 one.
  const std::string platform = sizeof(void*) == 8 ? "Win64" : "Win32";
  EXPECT_NE(bytes.find("\r\nos_arch=" + platform + "\r\n"), std::string::npos) << bytes;
}

// The real daemon in a second Wine process, started detached as the maintainer starts it, and
// the maintainer's link in this one.
class WindowsDaemonLinkTest : public ::testing::Test {
 protected:
  // The order matters: Home needs the path of Folder, and LocalDB is constructed only once Home is
  // in place.
  test::TTempFolder Folder;
  test::TAppDataHome Home{Folder.Path()};
  TdmLocalDB LocalDB;
  test::TScriptedUserPort Port;

  // A detached daemon leaves no handle to end it by, so taskkill ends every process of that
  // program name. This runs after a failed ASSERT too, and before the members go, so the daemon is
  // told to end while its data folder still exists.
  ~WindowsDaemonLinkTest() override {
    std::string output;
    const std::string program = PathToUtf8(PathFromUtf8(DESKGUARD_PROGRAM).filename());
    RunProgram("C:\\windows\\system32\\taskkill.exe", {"/F", "/IM", program}, "", TStandardError::Merge, output);
  }
};

TEST_F(WindowsDaemonLinkTest, StopAndStartRequestsAreAnsweredOverCopyDataWindows) {
  TDaemonLink link(LocalDB, Port, [](const std::string&) { return std::string(); });
  link.ReplyWaitMilliseconds = 20000;
  EXPECT_FALSE(IsReceiverRunning(DaemonServerId));
  EXPECT_TRUE(link.StopDaemonThread()) << "no daemon: nothing needs stopping";
  EXPECT_FALSE(link.StartDaemonThread()) << "no daemon: nothing was started";

  StartDetached(DESKGUARD_PROGRAM, {});
  // StartDetached does not tell when the daemon is ready, so its window is polled for up to 30
  // seconds and the ASSERT below decides. A steady clock keeps the limit right even if the system
  // time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!IsReceiverRunning(DaemonServerId) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(link.DaemonRunning()) << "the daemon's window " << DaemonServerId << " never appeared";
  EXPECT_TRUE(IsExecutableRunning(DESKGUARD_PROGRAM));
  EXPECT_TRUE(link.StopDaemonThread());
  EXPECT_TRUE(link.StartDaemonThread());

  std::vector<std::string> lines;
  LocalDB.ReadBkupLogLines(lines);
  int replies = 0;
  // ends_with gives a bool, which adds 0 or 1 to the count.
  for (const auto& line : lines) replies += line.ends_with("] 自动备份维护> 收到澜启桌面守卫应答: rsp:OK");
  // One reply belongs to the stop and one to the start. The two calls made before the daemon ran
  // must not have logged any.
  EXPECT_EQ(replies, 2);
}

TEST_F(WindowsDaemonLinkTest, APlanFourDaysWithoutABackupIsWarnedOfOnce) {
  // Times are counted in days, so an hour is 1.0 / 24 and a plain 4 means four days.
  const double now = LocalDB.Now(), hour = 1.0 / 24;
  {
    // Due three hours ago and failed an hour later: not due again today.
    TBkupPlans plans(LocalDB, false);
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "张三";
    plan->BkupPath = "D:\\张三的工作文件";
    // Only the time of day is kept: with now at 45000.5, three hours less is 45000.375, and
    // without the whole days 0.375 remains. Shortly after midnight this gives a time late on the
    // evening before.
    plan->BkupTime = (now - 3 * hour) - std::floor(now - 3 * hour);
    // The plan now belongs to plans, and the pointer here is empty from this line on.
    plans.Add(std::move(plan));
    plans.Save();
  }
  // Four days and one hour ago, so that four whole days have passed and the warning can say 4. The
  // failure two hours ago comes an hour after the planned time and counts as today's attempt.
  LocalDB.SaveBkupResult("张三", now - 4 - hour, erSucceeded);
  LocalDB.SaveBkupResult("张三", now - 2 * hour, erFailed);
  // The warning is expected to quote this error as the reason of the latest failure, which the
  // test checks further down.
  LocalDB.AddBkupLog("张三", llError, "把本地备份库推送到服务器失败：ssh: connect to host gitsrv port 22: No route to host");
  // Set before the daemon starts, because a process receives its environment when it is created.
  const test::TEnvGuard quick("LANQI_DESKGUARD_CHECK_SECONDS", "1");
  StartDetached(DESKGUARD_PROGRAM, {});
  // Reads the log afresh at each call, since the daemon adds to it from its own process.
  const auto warnings = [&] {
    std::vector<std::string> lines, found;
    LocalDB.ReadBkupLogLines(lines);
    for (const auto& line : lines)
      if (line.find("[警告] 桌面守卫> 备份计划\"张三\"已经4天没有成功备份") != std::string::npos) found.push_back(line);
    return found;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (warnings().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // At one check a second this leaves room for about three more, any of which would show a
  // repeated warning.
  std::this_thread::sleep_for(std::chrono::seconds(3));  // more wake-ups
  const auto found = warnings();
  // This has to be an ASSERT, because found[0] below needs an entry to exist.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("最近一次失败：把本地备份库推送到服务器失败：ssh: connect to host gitsrv"), std::string::npos) << found[0];
  // Wine without a display has no notification area to show the balloon in.
  EXPECT_TRUE(found[0].ends_with("，已在桌面上提醒用户") || found[0].ends_with("，无法在桌面上提醒用户：无法在通知区域显示提醒"))
      << found[0];
}

}  // namespace
}  // namespace lanqi
