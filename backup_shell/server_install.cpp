/*
 * Sets the backup server up in a fixed order: the inputs are checked first, then come the base
 * folder, sshd's configuration, the shared key's forced line and the existing repositories. A step
 * that cannot go on throws, and InstallServer turns the exception into a message and exit code 1.
 * Earlier steps stay done, apart from the sshd file, which SetUpSshd puts back itself when the
 * resulting settings are not the wanted ones. ForceSharedKey works on the key files named by the
 * settings SetUpSshd returns, so it has to come after it.
 */
#include "backup_shell/server_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup_shell/authorized_keys_text.h"
#include "backup_shell/forced_command.h"
#include "backup_shell/repo_guard.h"
#include "backup_shell/repo_listing.h"
#include "backup_shell/root_folder.h"
#include "backup_shell/server_account.h"
#include "backup_shell/server_steps.h"
#include "backup_shell/sshd_settings.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// Ends the installation with what the administrator is to do.
struct TInstallStop {
  std::string Why;
};

// A file that cannot be opened gives an empty text and no error, so judging it is left to the
// parser that receives the text.
std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class TServerInstall {
 public:
  TServerInstall(const TShellOptions& options, std::ostream& out) : FOptions(options), FOut(out) {}

  void Run() {
    if (geteuid() != 0) throw TInstallStop{"设置备份服务器要以root身份运行"};
    const auto account = FindServerAccount(FOptions.Account);
    if (!account) throw TInstallStop{"备份账户\"" + FOptions.Account + "\"不存在"};
    FAccount = *account;
    std::string error;
    const auto key = ParsePublicKeyFile(FileText(FOptions.KeyFile), error);
    if (!key) throw TInstallStop{"\"" + FOptions.KeyFile + "\"不能用作桌面电脑的公用密钥：" + error};
    CheckWritable("备份账户的名字", FAccount.Name);
    CheckWritable("备份库文件夹", FOptions.Base);
    CheckWritable("这个程序的路径", OwnProgramPath());
    CheckProgramPlace(OwnProgramPath());
    PrepareBase();
    // The key files are examined under the present settings, so that a link or a folder in their
    // place stops the installation before the sshd file is written. The settings are read again
    // afterwards, because the new lines are part of them by then.
    CheckKeyFiles(CurrentSshdSettings().KeyFiles);
    const TSshdAccountSettings sshd = SetUpSshd();
    ForceSharedKey(sshd.KeyFiles, *key);
    GuardExistingRepos();
    FOut << "设置完成。请让sshd重新读取设置（例如 systemctl reload ssh）；从此桌面电脑的公用密钥只能做自动备份的事。\n";
  }

 private:
  // Text that goes into sshd's files as it stands: no quote, no line end, none of sshd's tokens.
  static void CheckWritable(const std::string& what, const std::string& text) {
    // The cast matters for UTF-8 text: the byte 0xE5 is 229 as unsigned, but -27 where char is
    // signed, and would then count as a control character.
    for (const char c : text)
      if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '%' || c == '\\' || c == '\'')
        throw TInstallStop{what + "\"" + text + "\"里有sshd的设置不能写的字符（引号、%、\\或控制字符）"};
  }

  // sshd starts the keys command only from a place that only root can change, and the account
  // must be able to run the forced command.
  static void CheckProgramPlace(const fs::path& program) {
    // Climbs from the program to the root, since whoever can write to a folder on the way can swap
    // what lies below it. For /usr/local/bin/x the places checked are the program itself,
    // /usr/local/bin, /usr/local, /usr and /.
    for (fs::path at = program;; at = at.parent_path()) {
      struct stat info {};
      if (stat(at.c_str(), &info) != 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw TInstallStop{"sshd只运行只有root能改动的程序，\"" + at.string() +
                           "\"不是这样。请把lanqi-backup-shell复制到/usr/local/bin/，再从那里运行 --install"};
      if (at == program && (info.st_mode & S_IXOTH) == 0)
        throw TInstallStop{"备份账户不能运行\"" + program.string() + "\"（chmod 755）"};
      if (at == at.root_path()) return;
    }
  }

  void PrepareBase() {
    const fs::path base = FOptions.Base;
    struct stat info {};
    // An existing folder is only checked, never changed; its owner must already be the account.
    if (stat(base.c_str(), &info) != 0) {
      std::error_code ec;
      fs::create_directories(base, ec);
      // Only the last folder goes to the account. Parents made on the way stay with root, who runs
      // this.
      if (ec || chown(base.c_str(), FAccount.Uid, FAccount.Gid) != 0 || chmod(base.c_str(), 0750) != 0)
        throw TInstallStop{"无法创建备份库文件夹\"" + base.string() + "\""};
      FOut << "已创建备份库文件夹\"" << base.string() << "\"，属于" << FAccount.Name << "\n";
      return;
    }
    if (!S_ISDIR(info.st_mode)) throw TInstallStop{"\"" + base.string() + "\"不是文件夹"};
    if (info.st_uid != FAccount.Uid)
      throw TInstallStop{"备份库文件夹\"" + base.string() + "\"不属于备份账户" + FAccount.Name +
                         "（sshd只把登记过的密钥交给这个文件夹的主人）。请先执行 chown -R " + FAccount.Name + " " +
                         base.string()};
  }

  // What sshd takes before anything of the installation's is written.
  TSshdAccountSettings CurrentSshdSettings() const {
    // An error found here was there before the installation, so it is reported as such and not
    // blamed on the new lines.
    std::string error;
    const auto settings = SshdSettingsFor(FOptions.SshdConfig, FAccount, error);
    if (!settings) throw TInstallStop{"sshd现在的设置（\"" + FOptions.SshdConfig + "\"）就有错误，请先改正：" + error};
    return *settings;
  }

  // The lines for sshd, taken back when sshd does not take them as they are meant (a broken
  // configuration would even keep sshd from starting again).
  TSshdAccountSettings SetUpSshd() {
    const fs::path file = ShellSshdConfigFile(FOptions.SshdConfig);
    const std::string name = file.filename().string();
    const TRootFolder folder(file.parent_path().string());
    folder.TakeOver();
    // The earlier text is kept for takeBack. A missing file and an empty one both read as empty,
    // and in both cases taking back means removing the file.
    const std::string before = folder.Read(name);
    folder.Write(name, ShellSshdConfigText(FOptions, FAccount));
    // Restores the file and hands back the exception instead of throwing it, so that each check
    // below ends in a visible throw. The folder itself stays root's.
    const auto takeBack = [&](const std::string& why) {
      if (before.empty()) folder.Remove(name);
      else folder.Write(name, before);
      return TInstallStop{why};
    };
    std::string error;
    // The whole configuration is evaluated again after the write, so the checks below judge what
    // is in force, not what was written.
    const auto settings = SshdSettingsFor(FOptions.SshdConfig, FAccount, error);
    if (!settings) throw takeBack("sshd不接受这些设置，已经撤回\"" + file.string() + "\"：" + error);
    if (settings->KeyFiles.empty()) throw takeBack("sshd不读取任何authorized_keys文件（AuthorizedKeysFile none）");
    if (settings->KeysCommand == "none")
      throw takeBack("sshd不读取\"" + file.string() + "\"。请在\"" + FOptions.SshdConfig + "\"的开头加上一行：Include " +
                     file.parent_path().string() + "/*.conf，然后再运行一次");
    // sshd keeps the first value it meets for a keyword, so a command set earlier wins over the
    // one written here.
    if (settings->KeysCommand != KeysCommandLine(FOptions) || settings->KeysCommandUser != FAccount.Name)
      throw takeBack("sshd对" + FAccount.Name + "使用的是另一个AuthorizedKeysCommand（\"" + settings->KeysCommand +
                     "\"），它写在\"" + file.string() + "\"之前。请删除它，然后再运行一次");
    FOut << "已写入\"" << file.string() << "\"：sshd向lanqi-backup-shell要每个用户登记的密钥\n";
    // A busy server only delays the backups (the desktops try again): not a reason to stop.
    if (const std::string wanted = MaxStartupsValue(FOptions.Desktops); settings->MaxStartups != wanted)
      FOut << "注意：sshd用的MaxStartups是" << settings->MaxStartups << "，不是" << wanted << "（\"" << FOptions.SshdConfig
           << "\"另有一行MaxStartups）；" << FOptions.Desktops << "台桌面电脑同时备份时，有的要等一会儿重试才能备份\n";
    else
      FOut << "sshd可同时接受" << FOptions.Desktops << "台桌面电脑的连接（MaxStartups " << wanted << "）\n";
    return *settings;
  }

  // The authorized_keys files, read before anything is changed: none may be anything but a file.
  static void CheckKeyFiles(const std::vector<std::string>& keyFiles) {
    // A folder that does not exist is skipped, because the TRootFolder constructor would create
    // it. symlink_status also sees a dangling link, which the constructor then refuses. The text
    // read is dropped: Read is called only for the errors it raises.
    for (const fs::path file : keyFiles)
      if (std::error_code ec; fs::exists(fs::symlink_status(file.parent_path(), ec)))
        TRootFolder(file.parent_path().string()).Read(file.filename().string());
  }

  // The first file sshd reads holds the key's one line, forced; no other file holds it at all.
  // Their folders become root's before they are read for writing.
  void ForceSharedKey(const std::vector<std::string>& keyFiles, const TPublicKey& key) {
    for (const fs::path file : keyFiles) {
      const bool first = file == keyFiles.front();
      std::error_code ec;
      // A later file that is missing needs no change, and leaving here avoids creating its folder.
      // The first file goes on even when missing, since it has to receive the forced line.
      if (!first && !fs::exists(fs::symlink_status(file, ec))) continue;
      const TRootFolder folder(file.parent_path().string());
      folder.TakeOver();
      const std::string name = file.filename().string();
      const TAuthorizedKeysChange change = WithOnlyThisLineOfKey(
          folder.Read(name), key.Data, first ? ForcedKeyLine(ShellInvocation(FOptions), key.Text()) : "");
      // A later file in which the key was not found is not rewritten; one that held it twice has
      // Removed at 2 and is written back without those lines.
      if (!first && change.Removed == 0) continue;
      folder.Write(name, change.Text);
      if (!first) {
        FOut << "已从\"" << file.string() << "\"删除桌面电脑的公用密钥（" << change.Removed << "行）\n";
        continue;
      }
      FOut << "已写入\"" << file.string() << "\"：桌面电脑的公用密钥只能运行lanqi-backup-shell";
      if (change.Removed > 0) FOut << "，替换了它原来的" << change.Removed << "行";
      if (change.Kept > 0) FOut << "；另外" << change.Kept << "个密钥保持原样，不受限制";
      FOut << "。这个文件和它的文件夹属于root，备份账户不能改动\n";
    }
  }

  // With the account's rights, so that what git writes stays the account's.
  void GuardExistingRepos() {
    const std::string base = FOptions.Base;
    std::ostream& out = FOut;
    // The lambda runs in the child, so its failure count reaches this process only as the exit
    // code, and the exception is thrown here in the parent. RunAsAccount flushes std::cout and
    // std::cerr alone before the child ends; text still buffered in another stream would be lost
    // with it.
    const int failed = RunAsAccount(FAccount, [&base, &out] {
      std::error_code ec;
      const std::vector<std::string> names = RepoFolderNames(base, ec);
      if (ec) return out << "无法读取备份库文件夹\"" << base << "\"：" << ec.message() << "\n", 1;
      int failures = 0;
      for (const std::string& name : names) {
        const std::string repo = base + "/" + name;
        // One repository that fails does not stop the others. With five names and one failure the
        // summary says four, and the exit code 1 still stops the installation.
        if (std::string error; !GuardRepo(repo, error)) {
          out << "无法设置备份库\"" << repo << "\"：" << error << (error.ends_with("\n") ? "" : "\n");
          ++failures;
        } else if (access((repo + "/hooks/pre-receive").c_str(), X_OK) == 0) {
          out << "备份库\"" << repo << "\"有自己的hooks/pre-receive，每次推送都会在检查之后运行它，请确认它可信\n";
        }
      }
      out << "已设置" << names.size() - failures << "个现有的备份库：不删除任何提交，检查推送的每个对象，不能删除分支\n";
      return failures == 0 ? 0 : 1;
    });
    if (failed) throw TInstallStop{"有的备份库没有设置好（见上面），它们要属于备份账户" + FAccount.Name};
  }

  // Both references must outlive the object, which InstallServer ensures by using it as a
  // temporary within one statement.
  const TShellOptions& FOptions;
  std::ostream& FOut;
  // Filled in by Run before any step that uses it.
  TServerAccount FAccount;
};

}  // namespace

// Only the two expected exception types become messages; others pass on to the caller.
int InstallServer(const TShellOptions& options, std::ostream& out, std::ostream& messages) {
  try {
    TServerInstall(options, out).Run();
    return 0;
  } catch (const TInstallStop& stop) {
    messages << ShellMessagePrefix << stop.Why << "\n";
  } catch (const TRootFolderError& error) {
    messages << ShellMessagePrefix << error.Why << "\n";
  }
  return 1;
}

}  // namespace lanqi
