// The administrator's installation of lanqi-backup-shell on a backup server, checked against the
// files sshd reads (its configuration read back by sshd -T itself), without a running sshd: the
// restricted backup tests run through an installation made the same way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "backup/protocol/shell_quote.h"
#include "tests/support/installed_shell.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Runs the installed shell's --install on server files laid out under one temporary root, then
// reads back what it changed. SetUp makes the keys, an sshd configuration, two keys files and a
// bare repository; Install builds its command line from the same paths and returns the output with
// the exit code as its last line. The tests judge that text, the bytes of the keys files and the
// settings sshd -T reports. SetUp can be called again once Root has been emptied, which is how the
// last test gives its cases a fresh server.
class ServerInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sshd checks its privilege-separation folder even when it only reads its configuration.
    fs::create_directories("/run/sshd");
    // The empty passphrase keeps ssh-keygen from prompting. It would also ask before overwriting a
    // key, so these names must not exist yet when SetUp runs a second time.
    for (const char* key : {"host_key", "desktops_key", "admin_key"})
      test::ShellOutput("ssh-keygen -q -t ed25519 -N '' -C " + std::string(key) + " -f " + ShellQuote(Path(key)));
    // For most keywords sshd keeps the first value it reads, so the Include goes above the other
    // lines. A pattern that matches no file is no error, so the folder need not exist yet.
    WriteConfig("Include " + Path("sshd_config.d") + "/*.conf\n");
    fs::create_directories(Root / "ssh");
    WriteFileBytes(KeysFile(), "# the administrator's own key\n" + ReadFileBytes(Path("admin_key.pub")) +
                                   ReadFileBytes(Path("desktops_key.pub")));
    // The same key again, behind an option, in the second file sshd reads: the installation has to
    // recognise a key that does not start its line. A copy left here would still log in without
    // the forced command.
    WriteFileBytes(Root / "ssh" / "authorized_keys2", "no-pty " + ReadFileBytes(Path("desktops_key.pub")));
    fs::create_directories(Base());
    test::ShellOutput("git init -q --bare " + ShellQuote(Base() + "/alice.git"));
  }
  std::string Path(const std::string& name) const { return (Root / name).string(); }
  std::string Base() const { return Path("git"); }
  fs::path KeysFile() const { return Root / "ssh" / "authorized_keys"; }
  // Replaces the whole configuration, with the given text on top. HostKey is needed because sshd
  // -T refuses to run without a host key it can load.
  void WriteConfig(const std::string& first) {
    WriteFileBytes(Root / "sshd_config", first + "HostKey " + Path("host_key") + "\nAuthorizedKeysFile " +
                                             KeysFile().string() + " " + Path("ssh/authorized_keys2") + "\n");
  }
  // The installation as root runs it; its output, then "exit N".
  std::string Install(const std::string& program, const std::string& arguments = "") {
    // The extra arguments come last and unquoted: callers quote their own paths, and the refusal
    // cases count on a second --account or --key overriding the first. The echo runs whether or
    // not the installation succeeds.
    return test::ShellOutput(ShellQuote(program) + " --install --base " + ShellQuote(Base()) + " --account root --key " +
                             ShellQuote(Path("desktops_key.pub")) + " --sshd-config " + ShellQuote(Path("sshd_config")) +
                             arguments + "; echo \"exit $?\"");
  }
  std::string Install() { return Install(Shell.Program().string()); }
  std::string DesktopsKey() const {
    const std::string pub = ReadFileBytes(Root / "desktops_key.pub");
    // Drops the newline that ends the .pub file, so the key can be searched for inside a longer
    // line.
    return pub.substr(0, pub.size() - 1);
  }

  test::TTempFolder Root;
  test::TInstalledShell Shell;
};

TEST_F(ServerInstallTest, ForcesTheDesktopsKeyKeepsOtherKeysAndGuardsTheRepositories) {
  // The account's folder was its own: a link left where root writes leads nowhere.
  WriteFileBytes(Root / "victim", "victim");
  fs::create_symlink(Root / "victim", KeysFile().string() + ".lanqi-new");
  const std::string report = Install();
  ASSERT_TRUE(report.ends_with("exit 0\n")) << report;
  // "restrict" turns off forwarding and terminals, and "command" runs in place of whatever the
  // client asks for. The expected line ends with the unchanged public key, its comment included.
  const std::string forced = "restrict,command=\"" + Shell.Program().string() + " --base " + Base() + "\" " + DesktopsKey();
  EXPECT_EQ(ReadFileBytes(KeysFile()), "# the administrator's own key\n" + ReadFileBytes(Path("admin_key.pub")) + forced + "\n");
  EXPECT_NE(report.find("另外1个密钥保持原样"), std::string::npos) << report;
  EXPECT_EQ(ReadFileBytes(Root / "ssh" / "authorized_keys2"), "") << "no file sshd reads lets the key in unforced";
  EXPECT_EQ(ReadFileBytes(Root / "victim"), "victim");
  // The folder is checked as well as the file, since whoever may write to the folder could swap
  // the file. 022 covers the write bits of group and others.
  for (const fs::path& path : {KeysFile(), KeysFile().parent_path()}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << path;
    EXPECT_EQ(info.st_mode & 022, 0u) << path;
  }
  // -C supplies a sample connection, for which sshd applies its Match blocks. The grep also lets
  // authorizedkeyscommanduser through, so two lines are expected.
  const std::string sshd = test::ShellOutput("sshd -T -f " + ShellQuote(Path("sshd_config")) +
                                             " -C user=root,host=localhost,addr=127.0.0.1 | grep ^authorizedkeyscommand");
  EXPECT_EQ(sshd, "authorizedkeyscommand " + Shell.Program().string() + " --base " + Base() +
                      " --authorized-keys %u\nauthorizedkeyscommanduser root\n");
  // alice.git existed before the installation, so this shows that existing repositories get the
  // settings too. git prints the names in lower case, and the order of the lines matters here.
  EXPECT_EQ(test::ShellOutput("git --git-dir=" + ShellQuote(Base() + "/alice.git") +
                              " config --get-regexp '^(gc.pruneexpire|receive.fsckobjects|receive.denydeletes)$'"),
            "gc.pruneexpire never\nreceive.fsckobjects true\nreceive.denydeletes true\n");

  // Once more (sizes changed): the same one line of the key, with the new sizes.
  const std::string again = Install(Shell.Program().string(), " --max-push 2G");
  ASSERT_TRUE(again.ends_with("exit 0\n")) << again;
  const std::string keys = ReadFileBytes(KeysFile());
  // Equal first and last positions mean one occurrence, but also none, as both would be npos; the
  // next check rules that out.
  EXPECT_EQ(keys.find(DesktopsKey()), keys.rfind(DesktopsKey()));
  // 2G is 2 × 1024 × 1024 × 1024 = 2147483648. The quote right after the number shows that the
  // size belongs to the forced command.
  EXPECT_NE(keys.find(" --max-push 2147483648\" " + DesktopsKey()), std::string::npos) << keys;
}

TEST_F(ServerInstallTest, SshdTakesTheGivenNumberOfDesktopsAtOnce) {
  // Asks sshd for the value in force after all its files are merged, not for the text the
  // installation wrote.
  const auto maxStartups = [this] {
    return test::ShellOutput("sshd -T -f " + ShellQuote(Path("sshd_config")) +
                             " -C user=root,host=localhost,addr=127.0.0.1 | grep ^maxstartups");
  };
  const std::string office = Install();
  ASSERT_TRUE(office.ends_with("exit 0\n")) << office;
  // Without --desktops the number is 500: sshd starts refusing 30% of new connections at 500 not
  // yet logged in, and refuses all at twice that, 1000.
  EXPECT_EQ(maxStartups(), "maxstartups 500:30:1000\n");
  EXPECT_NE(office.find("sshd可同时接受500台桌面电脑的连接"), std::string::npos) << office;

  const std::string small = Install(Shell.Program().string(), " --desktops 40");
  ASSERT_TRUE(small.ends_with("exit 0\n")) << small;
  // 40 gives 40:30:80, so a second installation replaces the numbers of the first.
  EXPECT_EQ(maxStartups(), "maxstartups 40:30:80\n");

  // The administrator's own setting, which sshd takes over ours, stays; the installation says
  // what it means.
  WriteConfig("Include " + Path("sshd_config.d") + "/*.conf\nMaxStartups 5:30:10\n");
  const std::string kept = Install(Shell.Program().string(), " --desktops 40");
  ASSERT_TRUE(kept.ends_with("exit 0\n")) << kept;
  // The administrator's line stands below the Include and is still the one sshd reports, so
  // position in the file does not settle this keyword.
  EXPECT_EQ(maxStartups(), "maxstartups 5:30:10\n");
  EXPECT_NE(kept.find("注意：sshd用的MaxStartups是5:30:10，不是40:30:80"), std::string::npos) << kept;

  // 0 and 100001 lie just outside the range, and 12x would pass as 12 if parsing stopped at the
  // first character that is not a digit.
  for (const char* wrong : {" --desktops 0", " --desktops 12x", " --desktops 100001"}) {
    const std::string refused = Install(Shell.Program().string(), wrong);
    EXPECT_NE(refused.find("不是1到100000之间的桌面电脑数"), std::string::npos) << wrong << "\n" << refused;
    EXPECT_FALSE(refused.ends_with("exit 0\n")) << wrong;
  }
}

TEST_F(ServerInstallTest, WhatCannotBeSetUpSafelyStopsItWithTheReasonAndTheKeyLeftAsItWas) {
  const fs::path dropIn = Root / "sshd_config.d" / "lanqi-backup-shell.conf";
  // Each case prepares the server and gives the program to run.
  struct TCase {
    const char* What;
    std::function<std::string()> Prepare;
    std::string Arguments;
    const char* Said;
  };
  const auto installed = [this] { return Shell.Program().string(); };
  for (const TCase& c : std::vector<TCase>{
           {"a program others could change",
            [this] {
              // The copied file is not opened up, only its folder, which is enough for others to
              // put another program in its place.
              fs::create_directories(Root / "open");
              fs::copy_file(Shell.Program(), Root / "open" / "lanqi-backup-shell");
              fs::permissions(Root / "open", fs::perms::all);
              return Path("open/lanqi-backup-shell");
            },
            "", "sshd只运行只有root能改动的程序"},
           {"no such account", installed, " --account lanqi-nobody-here", "备份账户\"lanqi-nobody-here\"不存在"},
           {"a private key for the public one", installed, " --key " + ShellQuote(Path("desktops_key")),
            "不能用作桌面电脑的公用密钥"},
           {"a base of another account",
            [this] {
              test::ShellOutput("chown nobody " + ShellQuote(Base()));
              return Shell.Program().string();
            },
            "", "不属于备份账户root"},
           {"a link to a secret in place of the keys file",
            [this] {
              // KeysFile() is read through the link, so the comparison after the run also proves
              // that the secret was not overwritten.
              WriteFileBytes(Root / "secret", "secret\n");
              fs::remove(KeysFile());
              fs::create_symlink(Root / "secret", KeysFile());
              return Shell.Program().string();
            },
            "", "不能是链接"},
           {"sshd not reading its folder of settings",
            [this] {
              WriteConfig("");
              return Shell.Program().string();
            },
            "", "的开头加上一行：Include "},
           {"an sshd configuration that is broken",
            [this] {
              // The Include is missing here too, yet the broken configuration is the reason that
              // must be given.
              WriteConfig("NoSuchOption yes\n");
              return Shell.Program().string();
            },
            "", "sshd现在的设置"},
       }) {
    // The star stays outside the quotes so that the shell expands it. This clears the files of the
    // previous case, or of the fixture's own SetUp, before new keys are made.
    test::ShellOutput("rm -fr " + ShellQuote(Root.Path().string()) + "/*");
    SetUp();
    const std::string program = c.Prepare();
    // Read after Prepare, which may itself have replaced the keys file.
    const std::string keysBefore = ReadFileBytes(KeysFile());
    const std::string output = Install(program, c.Arguments);
    EXPECT_TRUE(output.starts_with("lanqi-backup-shell: ") && output.find(c.Said) != std::string::npos &&
                output.ends_with("exit 1\n"))
        << c.What << "\n" << output;
    EXPECT_EQ(ReadFileBytes(KeysFile()), keysBefore) << c.What;
    // A refused installation must leave no settings behind for sshd to pick up later.
    EXPECT_FALSE(fs::exists(dropIn)) << c.What;
  }
}

}  // namespace
}  // namespace lanqi
