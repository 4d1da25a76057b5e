/*
 * Carries out one command that has already been matched. RunServerSteps asks for an access refusal
 * first, derives the repository's path from the user name and passes control to the code for that
 * command. Most commands run git as a child, print its collected output to out, and on failure
 * send the reason to messages with exit code 1. A push and a fetch end in ExecGit, which replaces
 * the process, so whatever they need must be done before that call.
 */
#include "backup_shell/server_steps.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "backup/protocol/backup_refs.h"
#include "backup/protocol/repo_names.h"
#include "backup_shell/git_child.h"
#include "backup_shell/key_access.h"
#include "backup_shell/key_store.h"
#include "backup_shell/repo_guard.h"
#include "backup_shell/repo_listing.h"
#include "core/text_utils.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// Where removed repositories wait for the administrator; the listing passes over it.
constexpr const char* TrashFolder = ".lanqi-trash";

// Ends the text with exactly the line end it lacks, and returns 1 so that callers can report and
// leave in one statement.
int Failed(std::ostream& messages, const std::string& output) {
  messages << output << (output.empty() || output.back() == '\n' ? "" : "\n");
  return 1;
}

int Refused(std::ostream& messages, const std::string& why) { return Failed(messages, ShellMessagePrefix + why); }

int CreateRepo(const std::string& repo, std::ostream& out, std::ostream& messages) {
  std::string output;
  // git init on an existing repository keeps its contents, so creating it again after a partial
  // failure can finish the remaining steps.
  if (!RunGit({"init", "--bare", repo}, output)) return Failed(messages, output);
  out << output;
  // HEAD is pointed at the backup branch, whatever default branch name git is configured with.
  if (!RunGit({"--git-dir=" + repo, "symbolic-ref", "HEAD", BackupBranchRef}, output)) return Failed(messages, output);
  return GuardRepo(repo, output) ? 0 : Failed(messages, output);
}

int ReadHead(const std::string& repo, std::ostream& out, std::ostream& messages) {
  std::string output;
  // Tells an unusable repository from one without a backup: the first is an error here, while the
  // second passes and gives an empty line with exit code 0 below.
  if (!RunGit({"--git-dir=" + repo, "rev-parse", "--git-dir"}, output)) return Failed(messages, output);
  const bool found = RunGit({"--git-dir=" + repo, "rev-parse", "-q", "--verify", std::string(BackupBranchRef) + "^{commit}"}, output);
  out << (found ? output : "\n");
  return 0;
}

int RunPrinting(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& messages) {
  std::string output;
  if (!RunGit(arguments, output)) return Failed(messages, output);
  out << output;
  return 0;
}

int AddTag(const TServerCommandValues& values, const std::string& repo, std::ostream& out, std::ostream& messages) {
  std::string output;
  // The guard comes before the tag, so a repository that cannot be guarded gets no new tag.
  if (!GuardRepo(repo, output)) return Failed(messages, output);
  return RunPrinting({"--git-dir=" + repo, "tag", values.Tag, values.Commit}, out, messages);
}

// What an interrupted push left (git's quarantine of the objects it received) goes once a day
// old: a younger one may be a push that runs now.
void RemoveStaleQuarantines(const std::string& repo) {
  // Errors are collected and not reported, since leftovers that cannot be cleared are no reason to
  // refuse a push. A repository without an objects folder simply yields no entries.
  std::error_code ec;
  const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : fs::directory_iterator(fs::path(repo) / "objects", ec)) {
    std::error_code entryError;
    if (entry.path().filename().string().starts_with("tmp_objdir-incoming-") &&
        fs::is_directory(fs::symlink_status(entry.path(), entryError)) && fs::last_write_time(entry.path(), entryError) < dayAgo)
      fs::remove_all(entry.path(), entryError);
  }
}

// Room for a push: what the administrator allows, within the disk's free space above the floor.
int ReceivePack(const TShellOptions& options, const std::string& repo, std::ostream& messages) {
  std::string output;
  // A missing repository is not guarded here; git receive-pack reports it itself.
  if (fs::is_directory(repo) && !GuardRepo(repo, output)) return Failed(messages, output);
  RemoveStaleQuarantines(repo);
  std::error_code ec;
  const std::uintmax_t available = fs::space(options.Base, ec).available;
  if (ec) return Failed(messages, "无法读取备份服务器的磁盘空间：" + ec.message());
  // Being at the floor is refused as well as being below it. The subtraction further down
  // therefore cannot wrap around, nor give 0, which git takes as no limit for
  // receive.maxInputSize.
  if (available <= options.MinFreeBytes)
    return Refused(messages, "备份服务器的磁盘空间不足：只剩" + FileSizeText(available) + "，至少要留" +
                                FileSizeText(options.MinFreeBytes) + "，这次推送没有开始。请联系管理员");
  // With a floor of 1G and a maximum of 64G, 10G available leaves room for 9G, while 200G
  // available is held to 64G.
  const std::uintmax_t room = std::min<std::uintmax_t>(options.MaxPushBytes, available - options.MinFreeBytes);
  const std::string hooks = GuardHooksFolder(options.Base, output);
  if (hooks.empty()) return Failed(messages, output);
  // Failed is reached only when git could not be started; otherwise this process has become git.
  return Failed(messages, ExecGit({"-c", "receive.maxInputSize=" + std::to_string(room), "-c", "core.hooksPath=" + hooks,
                                   "receive-pack", repo}));
}

std::string NowStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// Only a test user's repository goes, and into the trash folder, never away.
int RemoveRepo(const TShellOptions& options, const TServerCommandValues& values, const std::string& repo,
               std::ostream& out, std::ostream& messages) {
  if (!IsTestUser(values.User))
    return Refused(messages, "备份服务器只允许删除测试用户（用户名以test开头）的备份库，\"" + values.User + "\"的备份库没有删除");
  // A repository that is not there counts as removed, so repeating the command succeeds.
  if (!fs::exists(repo)) return 0;
  const fs::path trash = fs::path(options.Base) / TrashFolder;
  // The time in the name keeps several removed repositories of one user apart.
  const fs::path target = trash / (values.User + ".git." + NowStamp());
  std::error_code ec;
  fs::create_directories(trash, ec);
  // The trash lies under the same base folder, so the move is normally a plain rename without
  // copying. A non-empty folder already at the target makes it fail instead of being overwritten.
  if (!ec) fs::rename(repo, target, ec);
  if (ec) return Failed(messages, "无法把备份库\"" + repo + "\"移到\"" + trash.string() + "\"：" + ec.message());
  out << "备份库已移到\"" << target.string() << "\"，由管理员清空\n";
  return 0;
}

int RegisterUserKey(const TShellOptions& options, const TServerCommandValues& values, std::ostream& out,
                    std::ostream& messages) {
  std::string error;
  // Registering the same key again succeeds silently, so a desktop may repeat the command. A
  // different key is refused and left for the administrator to settle.
  switch (RegisterKey(options.Base, values.User, values.Key, error)) {
    case TKeyRegistration::Registered: out << "\"" << values.User << "\"的密钥已登记\n"; return 0;
    case TKeyRegistration::AlreadyThisKey: return 0;
    case TKeyRegistration::AnotherKeyIsRegistered:
      return Refused(messages, "\"" + values.User + "\"已经登记了另一台电脑上备份计划的密钥，请管理员在备份服务器上删除旧密钥后再检查备份计划");
    case TKeyRegistration::Failed: break;
  }
  return Failed(messages, error);
}

}  // namespace

int RunServerSteps(const TMatchedCommand& command, const TShellOptions& options, std::ostream& out,
                   std::ostream& messages) {
  // Nothing is read or changed for the command before this check has passed.
  if (const std::string why = AccessRefusal(command, options); !why.empty()) return Refused(messages, why);
  const TServerCommandValues& values = command.Values;
  const std::string repo = ServerRepoPath(options.Base, values.User);
  switch (command.Command) {
    // The exit code is the whole answer; nothing is printed either way.
    case TServerCommand::TestRepo: return fs::is_directory(repo) ? 0 : 1;
    case TServerCommand::CreateRepo: return CreateRepo(repo, out, messages);
    case TServerCommand::ReadHead: return ReadHead(repo, out, messages);
    case TServerCommand::ListTags:
      return RunPrinting({"--git-dir=" + repo, "for-each-ref", "--format=%(refname)", "refs/tags/"}, out, messages);
    case TServerCommand::AddTag: return AddTag(values, repo, out, messages);
    case TServerCommand::ReceivePack: return ReceivePack(options, repo, messages);
    // A desktop's store is a partial copy: it asks for the commits and trees alone, and later for
    // the bytes of the files it restores by their ids.
    case TServerCommand::UploadPack:
      return Failed(messages, ExecGit({"-c", "uploadpack.allowFilter=true", "-c", "uploadpack.allowAnySHA1InWant=true",
                                       "upload-pack", repo}));
    case TServerCommand::ListUsers: return ListUsers(options.Base, out, messages);
    case TServerCommand::RemoveRepo: return RemoveRepo(options, values, repo, out, messages);
    case TServerCommand::Features: out << ServerFeatureKeys << "\n"; return 0;
    case TServerCommand::RegisterKey: return RegisterUserKey(options, values, out, messages);
  }
  // Reached only by a command value that none of the cases handles.
  return 1;
}

}  // namespace lanqi
