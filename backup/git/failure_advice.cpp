/*
 * Looks for known English phrases in the output of git or ssh and puts a Chinese sentence before
 * it. The first matching case wins, so the order of the tests in FailureAdvice matters.
 */
#include "backup/git/failure_advice.h"

#include <initializer_list>

namespace lanqi {

namespace {

bool HasAny(const std::string& text, std::initializer_list<const char*> signs) {
  for (const char* sign : signs)
    if (text.find(sign) != std::string::npos) return true;
  return false;
}

// Full-width, as the failure lines write it.
constexpr const char* Colon = "：";

}  // namespace

std::string FailureAdvice(const std::string& gitOutput) {
  // Tested before the connection signs, so output that names both a full disk and a dropped
  // connection gets the disk advice.
  const bool full = HasAny(gitOutput, {"No space left on device", "Disk quota exceeded", "disk full", "File too large"});
  // The server's own words reach the desktop as "remote: …".
  if (full && gitOutput.find("remote:") != std::string::npos) return "备份服务器的磁盘空间不足，请联系管理员";
  if (full) return "这台电脑的磁盘空间不足，请清理磁盘后再备份";
  if (HasAny(gitOutput, {"Host key verification failed"}))
    return "备份服务器的主机公钥与这台电脑记录的不一致，请检查配置文件中的备份服务器主机公钥，一直这样请联系管理员";
  // The bracket keeps an ordinary "Permission denied" on a file from being taken for a refused
  // key.
  if (HasAny(gitOutput, {"Permission denied (publickey", "Too many authentication failures"}))
    return "备份服务器没有接受这台电脑的密钥，请检查配置文件中的备份服务器密钥文件，一直这样请联系管理员";
  if (HasAny(gitOutput, {"Could not resolve hostname", "Connection refused", "timed out",
                         "Network is unreachable", "No route to host", "kex_exchange_identification",
                         "Connection closed by", "Connection reset"}))
    return "无法连接备份服务器，请检查备份服务器的地址和网络后再试，一直这样请联系管理员";
  return "";
}

std::string AdvisedWords(const std::string& gitOutput) {
  const std::string advice = FailureAdvice(gitOutput);
  // Words that already begin with their advice stay as they are, so a second pass adds nothing.
  if (advice.empty() || gitOutput.starts_with(advice)) return gitOutput;
  return advice + "。" + gitOutput;
}

std::string WithFailureAdvice(const std::string& line) {
  // The first full-width colon ends the part saying what failed; later ones belong to the words
  // after it.
  const auto colon = line.find(Colon);
  if (colon == std::string::npos) return line;
  const auto words = colon + std::string(Colon).size();
  return line.substr(0, words) + AdvisedWords(line.substr(words));
}

}  // namespace lanqi
