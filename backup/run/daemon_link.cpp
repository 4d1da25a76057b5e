#include "backup/run/daemon_link.h"

#include <chrono>
#include <thread>

#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/scope_exit.h"
#include "core/work_stop.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/processes.h"

namespace lanqi {

namespace {

using TClock = std::chrono::steady_clock;

long long MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

}  // namespace

TDaemonLink::TDaemonLink(TdmLocalDB& localDB, TUserPort& port, TFetchDaemon fetchDaemon)
    : FLocalDB(localDB), FPort(port), FFetchDaemon(std::move(fetchDaemon)) {}

bool TDaemonLink::DaemonRunning() {
  const auto start = TClock::now();
  while (!IsReceiverRunning(DaemonServerId) && MillisecondsSince(start) < 1000)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return IsReceiverRunning(DaemonServerId);
}

bool TDaemonLink::Exchange(const char* request, bool whenNoDaemon) {
  if (!DaemonRunning()) return whenNoDaemon;
  // The reply receiver exists before the request goes out, so no reply is lost.
  IPCC_IN.Activate();
  IPCC_OUT.Activate();
  IPCC_OUT.SendText(request);
  const std::string reply = WaitDaemonReply();
  IPCC_OUT.Deactivate();
  return reply == DaemonOkReply;
}

bool TDaemonLink::StopDaemonThread() { return Exchange(StopAutoBackupRequest, true); }

bool TDaemonLink::StartDaemonThread() { return Exchange(StartAutoBackupRequest, false); }

std::string TDaemonLink::WaitDaemonReply() {
  const auto start = TClock::now();
  // Stopped work sends its requests and waits for no reply.
  while (MillisecondsSince(start) < ReplyWaitMilliseconds && !StopRequested()) {
    if (!IPCC_IN.WaitForMessage(100)) continue;
    const std::string reply = IPCC_IN.ReadText();
    FLocalDB.AddBkupLog("自动备份维护", llSucc, "收到" + IPCC_IN.ServerId() + ": " + reply);
    return reply;
  }
  return "";
}

void TDaemonLink::EnsureDaemon() {
  if (IsReceiverRunning(DaemonServerId)) return;
  FPort.LogLine(llInfo, "检测到这台电脑没有运行\"澜启桌面守卫\"，现在安装。");
  std::string path, reason;
  try {
    path = FFetchDaemon(GetAppFolder());
  } catch (const ESilentAbort&) {
    throw;
  } catch (const std::exception& error) {
    reason = error.what();
  }
  if (path.empty()) {
    // The technician learns why and who can mend it; saving the plan goes no further.
    if (reason.empty()) reason = std::string("软件库中没有“") + DeskGuardEntryName + "”（" + GetWinPlatform() + "）";
    const std::string text = "下载\"澜启桌面守卫\"失败：" + reason +
                             "。请管理员发布桌面守卫：用“lanqi-ops --admin”打开软件库维护，按工具栏右侧的按钮，"
                             "或者运行“lanqi-ops --library-publish”。备份计划没有保存。";
    FPort.LogLine(llError, text);
    FPort.ShowError(text);
    Abort();
  }
  // Quoted, so that a folder with a blank can only name this program.
  if (!SetAutostart(DaemonAutostartName, "\"" + path + "\"")) {
    FPort.LogLine(llError, "安装\"澜启桌面守卫\"失败");
    Abort();
  }
  FPort.LogLine(llSucc, "\"澜启桌面守卫\"已经安装为当前用户的启动项目。");
  StartDetached(path, {});
}

bool WhileAutoBackupsPaused(TDaemonLink& daemon, const std::function<void()>& work) {
  const TScopeExit resume([&] {
    try {
      daemon.StartDaemonThread();
    } catch (...) {
      // A daemon that cannot be told resumes by itself when it is next started.
    }
  });
  if (!daemon.StopDaemonThread()) return false;
  work();
  return true;
}

}  // namespace lanqi
