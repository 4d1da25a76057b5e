/*
 * Puts a harmless question to the backup server over ssh and turns the outcome into an empty text
 * or a message for the user. What counts is whether ssh got through, not what the remote command
 * made of the question.
 */
#include "backup/server/server_reach.h"

#include "backup/git/failure_advice.h"
#include "backup/git/os_utils.h"
#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"

namespace lanqi {

std::string ServerReachProblem(const TBkupServer& server) {
  if (!IsGitInstalled()) return "这台电脑尚未安装Git软件，无法连接备份服务器";
  // ssh's own failures (no connection, no login) end with 255; the remote command's never do.
  const std::string exitMark = "\nlanqi-ssh-exit=";
  const std::string asked = ServerCommandLine(TServerCommand::Features, TServerCommandValues::Of(server.Path));
  const TGitResult answer = RunInGitBash("", SshCommand(FixedServerAlias, asked) + "; echo \"" + exitMark + "$?\"");
  const auto mark = answer.Output.rfind(exitMark);
  const std::string code =
      mark == std::string::npos ? "" : TrimBlanksAndControls(answer.Output.substr(mark + exitMark.size()));
  // Any other code came from the remote command, so the server was reached. An empty code, when no
  // mark was printed, is handled like 255.
  if (!code.empty() && code != "255") return "";
  const std::string words = TrimBlanksAndControls(answer.Output.substr(0, mark));
  std::string advice = FailureAdvice(words);
  if (advice.empty()) advice = "请检查备份服务器的地址、网络和密钥文件，一直这样请联系管理员";
  return std::string("无法连接备份服务器“") + FixedServerAlias + "”：" + advice + "。" + words;
}

}  // namespace lanqi
