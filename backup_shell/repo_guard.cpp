#include "backup_shell/repo_guard.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <utility>

#include "backup_shell/git_child.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// Unreachable objects are never pruned, every pushed object is checked, no ref is deleted; git's
// own housekeeping never starts behind a push (the administrator's maintenance does it). A push
// stays the pack it came as: made loose, each object would be deflated once more, random bytes
// too, while the desktop waits.
constexpr std::array<std::pair<const char*, const char*>, 6> GuardSettings{{
    {"gc.pruneExpire", "never"},
    {"receive.fsckObjects", "true"},
    {"receive.unpackLimit", "1"},
    {"receive.denyDeletes", "true"},
    {"receive.autogc", "false"},
    {"gc.auto", "0"},
}};

// Apart from every repository, so that nothing done inside one (its own hooks) reaches it; the
// listing passes over it.
constexpr const char* HooksFolder = ".lanqi-hooks";

}  // namespace

bool GuardRepo(const std::string& repo, std::string& error) {
  for (const auto& [key, value] : GuardSettings)
    if (!RunGit({"--git-dir=" + repo, "config", key, value}, error)) return false;
  return true;
}

std::string GuardHooksFolder(const std::string& base, std::string& error) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return error = "找不到这个程序自己的路径：" + ec.message(), "";
  const fs::path hooks = fs::path(base) / HooksFolder, hook = hooks / PreReceiveHookName;
  if (fs::is_symlink(hook, ec) && fs::read_symlink(hook, ec) == self) return hooks.string();
  fs::create_directories(hooks, ec);
  // A name of this call's own: the first pushes of a room of desktops set the hook up together,
  // and one must not take away the link another is about to move into place.
  static std::atomic<unsigned> calls{0};
  const fs::path fresh = hooks / (std::string(PreReceiveHookName) + ".new-" + std::to_string(getpid()) + "-" +
                                  std::to_string(++calls));
  fs::remove(fresh, ec);
  fs::create_symlink(self, fresh, ec);
  if (!ec) fs::rename(fresh, hook, ec);
  if (ec) return error = "无法设置推送检查\"" + hook.string() + "\"：" + ec.message(), "";
  return hooks.string();
}

}  // namespace lanqi
