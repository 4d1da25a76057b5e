#include "backup_shell/maintenance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "backup/protocol/backup_refs.h"
#include "backup/protocol/rewritten_history.h"
#include "backup_shell/git_child.h"
#include "backup_shell/repo_listing.h"
#include "backup_shell/retention_policy.h"
#include "backup_shell/server_steps.h"
#include "core/text_utils.h"
#include "platform/posix_fd.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// One maintenance at a time for the whole folder; a second one says so and leaves.
constexpr const char* LockName = ".lanqi-maintain.lock";
// Loose objects younger than this may be a push that lands right now: they stay for the next time.
constexpr const char* PruneYoungerThan = "2.hours.ago";

struct TChainRef {
  std::string Value;   // what the ref holds (a tag object, or the commit)
  std::string Commit;  // the backup it names
};

struct TCommitLink {
  std::time_t Time = 0;
  std::string Parent;  // the first parent; empty for the first backup
};

class TRepoMaintenance {
 public:
  TRepoMaintenance(std::string repo, std::ostream& messages) : FRepo(std::move(repo)), FMessages(messages) {}

  bool Git(std::vector<std::string> arguments, std::string& output, bool readOnly = false) const {
    arguments.insert(arguments.begin(), "--git-dir=" + FRepo);
    return readOnly ? ReadGit(arguments, output) : RunGit(arguments, output);
  }

  // The refs whose first-parent chains are backups: the branch, the heads kept from forced
  // pushes, the tags made at them.
  bool ReadChains(std::map<std::string, TChainRef>& chains, std::map<std::string, std::string>& records) {
    std::string output;
    if (!Git({"for-each-ref", "--format=%(objectname) %(*objectname) %(refname)", BackupBranchRef, KeptHeadsPrefix,
              "refs/tags/", RewrittenPrefix},
             output, true))
      return false;
    std::istringstream lines(output);
    for (std::string value, ref; lines >> value;) {
      // A tag object names its commit after it; a plain ref has an empty second field.
      std::getline(lines, ref);
      ref = TrimBlanksAndControls(ref);
      std::string commit = value;
      if (const auto space = ref.find(' '); space != std::string::npos && IsObjectId(ref.substr(0, space))) {
        commit = ref.substr(0, space);
        ref = ref.substr(space + 1);
      }
      if (ref.starts_with(RewrittenPrefix))
        records[ref] = value;
      else
        chains[ref] = {value, commit};
    }
    return true;
  }

  // Every backup of the chains, with its time and its first parent.
  bool ReadBackups(const std::map<std::string, TChainRef>& chains) {
    for (const auto& [ref, head] : chains) {
      std::string output;
      if (!Git({"rev-list", "--first-parent", "--timestamp", "--parents", head.Commit}, output, true)) return false;
      std::istringstream lines(output);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, id, parent;
        fields >> time >> id >> parent;
        if (IsObjectId(id)) FBackups[id] = {static_cast<std::time_t>(std::stoll(time)), parent};
      }
    }
    return true;
  }

  // The commit's text written into the repository; its id, or empty.
  std::string Write(const std::string& text) const {
    const fs::path file = fs::path(FRepo) / "lanqi-maintain-commit";
    {
      std::ofstream stream(file, std::ios::binary | std::ios::trunc);
      stream << text;
      if (!stream.flush()) return "";
    }
    std::string output;
    const bool written = Git({"hash-object", "-w", "-t", "commit", file.string()}, output, true);
    std::error_code ec;
    fs::remove(file, ec);
    return written ? TrimBlanksAndControls(output) : "";
  }

  std::string Text(const std::string& id) const {
    std::string output;
    return Git({"cat-file", "commit", id}, output, true) ? output : "";
  }

  // The kept backup nearest to id along its chain (id itself when kept), empty when none is.
  std::string NearestKept(std::string id, const std::set<std::string>& kept) const {
    while (!id.empty() && !kept.contains(id)) {
      const auto found = FBackups.find(id);
      id = found == FBackups.end() ? "" : found->second.Parent;
    }
    return id;
  }

  // The kept backup written anew on the kept one before it (remembered: chains share backups).
  std::string Rewritten(const std::string& id, const std::set<std::string>& kept) {
    if (const auto done = FNew.find(id); done != FNew.end()) return done->second;
    const std::string before = NearestKept(FBackups.at(id).Parent, kept);
    const std::string parent = before.empty() ? "" : Rewritten(before, kept);
    if (!before.empty() && parent.empty()) return "";
    const std::string text = Text(id);
    const std::string written = text.empty() ? "" : Write(WithParents(text, parent.empty() ? std::vector<std::string>{}
                                                                                         : std::vector<std::string>{parent}));
    return FNew[id] = written;
  }

  std::string Unparented(const std::string& id) const {
    const std::string text = Text(id);
    return text.empty() ? "" : Write(WithParents(text, {}));
  }

  // Drops what the policy does not keep; the backups counted, or nothing when it could not.
  std::optional<std::pair<std::size_t, std::size_t>> ApplyPolicy(const TRetentionPolicy& policy, std::time_t now) {
    std::map<std::string, TChainRef> chains;
    std::map<std::string, std::string> records;
    if (!ReadChains(chains, records) || !ReadBackups(chains)) return std::nullopt;
    std::vector<std::string> ids;
    std::vector<std::time_t> times;
    for (const auto& [id, link] : FBackups) {
      ids.push_back(id);
      times.push_back(link.Time);
    }
    std::set<std::string> kept;
    for (const std::size_t at : KeptBackups(times, policy, now)) kept.insert(ids[at]);
    // The branch's head is the newest backup whatever its clock said.
    if (const auto branch = chains.find(BackupBranchRef); branch != chains.end()) kept.insert(branch->second.Commit);
    const std::pair<std::size_t, std::size_t> counted{ids.size(), ids.size() - kept.size()};
    if (counted.second == 0) return counted;
    // One transaction: a push that lands meanwhile makes it fail, and this user waits for the
    // next time.
    std::string updates;
    for (const auto& [ref, head] : chains) {
      const std::string nearest = NearestKept(head.Commit, kept);
      const std::string rewritten = nearest.empty() ? "" : Rewritten(nearest, kept);
      if (!nearest.empty() && rewritten.empty()) return std::nullopt;
      updates += rewritten.empty() ? "delete " + ref + " " + head.Value + "\n"
                                   : "update " + ref + " " + rewritten + " " + head.Value + "\n";
    }
    // Each kept backup can be followed from every id it had; records of dropped ones go.
    std::set<std::string> wanted;
    for (const std::string& id : kept) {
      const std::string own = Unparented(id);
      if (own.empty()) return std::nullopt;
      wanted.insert(own);
      updates += "update " + std::string(RewrittenPrefix) + id + " " + own + "\n";
    }
    for (const auto& [ref, own] : records)
      if (!wanted.contains(own)) updates += "delete " + ref + " " + own + "\n";
    std::string output;
    const bool updated = RunGitWithInput({"--git-dir=" + FRepo, "update-ref", "--stdin"},
                                         "start\n" + updates + "prepare\ncommit\n", output);
    if (!updated) {
      FMessages << "  备份在整理时有了变化（有新的备份推送进来），这次没有删除任何备份：" << LastLine(output) << "\n";
      return std::nullopt;
    }
    return counted;
  }

  // Packs everything anew, the versions of each file as deltas of each other, and gives back what
  // nothing needs. No bitmap: the desktops fetch little (a listing's commits and trees, a
  // restore's objects by id), and writing one costs a big repository more than a second a night.
  bool Pack(std::string& output) const {
    std::vector<std::string> arguments{"--git-dir=" + FRepo};
    for (const std::string& setting : PackMemorySettings(std::thread::hardware_concurrency()))
      arguments.insert(arguments.end(), {"-c", setting});
    std::vector<std::string> repack = arguments, prune = arguments;
    repack.insert(repack.end(), {"-c", "repack.writeBitmaps=false", "repack", "-a", "-d", "-q"});
    prune.insert(prune.end(), {"prune", "--expire=" + std::string(PruneYoungerThan)});
    return RunGit(repack, output) && RunGit(prune, output);
  }

 private:
  std::string FRepo;
  std::ostream& FMessages;
  std::map<std::string, TCommitLink> FBackups;
  std::map<std::string, std::string> FNew;
};

std::string KiBText(std::uintmax_t kib) { return FileSizeText(static_cast<std::uint64_t>(kib) * 1024); }

}  // namespace

std::vector<std::string> PackMemorySettings(unsigned cores) {
  constexpr unsigned MostThreads = 4, WindowsMiB = 256;
  const unsigned threads = std::clamp(cores, 1u, MostThreads);
  return {"pack.threads=" + std::to_string(threads), "pack.windowMemory=" + std::to_string(WindowsMiB / threads) + "m",
          "pack.deltaCacheSize=64m", "core.packedGitLimit=128m", "core.packedGitWindowSize=32m"};
}

int MaintainServer(const TShellOptions& options, std::ostream& out, std::ostream& messages) {
  const std::string lockPath = options.Base + "/" + LockName;
  const TFd lock(open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  if (!lock.IsOpen() || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    messages << ShellMessagePrefix << "无法开始维护：另一个维护正在进行，或者无法创建\"" << lockPath << "\"\n";
    return 1;
  }
  std::error_code ec;
  const std::vector<std::string> names = RepoFolderNames(options.Base, ec);
  if (ec) {
    messages << ShellMessagePrefix << "无法读取备份库所在的文件夹\"" << options.Base << "\"：" << ec.message() << "\n";
    return 1;
  }
  out << (options.Keep ? "按保留规则整理备份" : "整理备份库（没有给出保留规则，不删除任何备份）") << "：" << options.Base << "\n";
  int failures = 0;
  std::uintmax_t freedKiB = 0;
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    const std::string repo = options.Base + "/" + name;
    const std::string user = name.substr(0, name.size() - 4);
    const std::uintmax_t before = DiskKiB(repo);
    TRepoMaintenance maintenance(repo, messages);
    std::string line = user + "：";
    if (options.Keep) {
      const auto counted = maintenance.ApplyPolicy(*options.Keep, now);
      if (!counted) {
        ++failures;
        line += "没能按保留规则整理；";
      } else {
        line += std::to_string(counted->first) + "个备份，删除" + std::to_string(counted->second) + "个，保留" +
                std::to_string(counted->first - counted->second) + "个；";
      }
    }
    std::string output;
    if (!maintenance.Pack(output)) {
      ++failures;
      messages << ShellMessagePrefix << user << "的备份库打包失败：" << LastLine(output) << "\n";
    }
    const std::uintmax_t after = DiskKiB(repo);
    freedKiB += before > after ? before - after : 0;
    out << line << "占用" << KiBText(before) << " → " << KiBText(after) << "\n";
  }
  out << "共腾出" << KiBText(freedKiB) << (failures ? "，" + std::to_string(failures) + "处没有完成，见上面的说明" : "") << "\n";
  return failures ? 1 : 0;
}

}  // namespace lanqi
