// relay_start NEW TARGET: the upgrade tool. Once the program that started it has ended and no
// process runs TARGET any more, it puts NEW in TARGET's place (whole or not at all) and starts
// it. Nobody watches it: what it does and why it gave up goes to relay_start.log beside it.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_def.h"
#include "core/utf8_path.h"
#include "platform/machine.h"
#include "platform/processes.h"

using namespace lanqi;
namespace fs = std::filesystem;

namespace {

// How long the old program may take to end; LANQI_RELAY_WAIT_SECONDS shortens it for tests.
int WaitSeconds() {
  const char* seconds = std::getenv("LANQI_RELAY_WAIT_SECONDS");
  return seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 30;
}

// The program that asked for the upgrade: named by the environment when it started the tool
// detached (the tool's parent is then a short-lived helper), else the tool's parent.
long StarterProcessId() {
  if (const char* starter = std::getenv(RelayStarterVariable); starter && std::atol(starter) > 0) return std::atol(starter);
  const long parent = ParentProcessId();
  return parent > 1 ? parent : 0;
}

void Log(const std::string& line) {
  const fs::path log = PathFromUtf8(RunningExecutablePath()).parent_path() / "relay_start.log";
  std::ofstream(log, std::ios::app) << FormatLocalDateTime(std::time(nullptr)) << " " << line << "\n";
}

int GiveUp(const std::string& why, int code) {
  Log("升级失败，原来的程序保持不变：" + why);
  return code;
}

// The old program's execute bits, at least the owner's, with read and write for the owner.
fs::perms NewPermissions(const fs::path& target) {
  std::error_code ec;
  const fs::perms old = fs::status(target, ec).permissions();
  const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const fs::perms read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  return (ec ? fs::perms::none : old & (exec | read)) | fs::perms::owner_read | fs::perms::owner_write |
         fs::perms::owner_exec;
}

// Copies source beside target and renames it over target: a crash leaves the old or the new
// program, never half of one.
bool Replace(const fs::path& source, const fs::path& target, std::string& why) {
  fs::path temporary = target;
  temporary += ".relay-new";
  std::error_code ec;
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(temporary, NewPermissions(target), fs::perm_options::replace, ec);
  if (!ec) fs::rename(temporary, target, ec);
  if (!ec) return true;
  why = ec.message();
  fs::remove(temporary, ec);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  if (arguments.size() != 3) {
    const std::string usage = "用法：relay_start 新程序的完整路径 目标程序的完整路径";
    std::fprintf(stderr, "%s\n", usage.c_str());
    Log("参数不对，什么也没有做。" + usage);
    return 2;
  }
  const long starter = StarterProcessId();
  const fs::path source = PathFromUtf8(arguments[1]), target = PathFromUtf8(arguments[2]);
  Log("开始升级：用“" + PathToUtf8(source) + "”替换“" + PathToUtf8(target) + "”");
  std::error_code ec;
  if (!fs::is_regular_file(source, ec) || fs::file_size(source, ec) == 0 || ec)
    return GiveUp("新程序“" + PathToUtf8(source) + "”不存在或是空的", 3);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds());
  while (IsProcessRunning(starter) || IsExecutableRunning(PathToUtf8(target))) {
    if (std::chrono::steady_clock::now() >= deadline)
      return GiveUp("等待" + std::to_string(WaitSeconds()) + "秒后“" + PathToUtf8(target) + "”仍在运行", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string why;
  if (!Replace(source, target, why)) return GiveUp("无法写入“" + PathToUtf8(target) + "”：" + why, 5);
  Log("已经替换“" + PathToUtf8(target) + "”");
  try {
    StartDetached(PathToUtf8(target), {});
  } catch (const std::exception& error) {
    Log(std::string("新程序已经就位，但没有启动：") + error.what());
    return 6;
  }
  Log("已经启动新程序，升级完成");
  return 0;
}
