// The sentence of what to do that a failure line gets before git's or ssh's own words.
#include <gtest/gtest.h>

#include "backup/git/failure_advice.h"

namespace lanqi {
namespace {

TEST(FailureAdviceTest, GitsAndSshsWordsGetTheSentenceOfWhatToDo) {
  const std::pair<const char*, const char*> rows[] = {
      {"把变动的文件备份到本地库失败：error: unable to write file .git/objects/3f/1a: No space left on device\n"
       "fatal: unable to write new index file",
       "把变动的文件备份到本地库失败：这台电脑的磁盘空间不足，请清理磁盘后再备份。error: unable to write file"},
      {"把本地备份库推送到服务器失败：remote: fatal: write error: No space left on device\nerror: remote unpack failed",
       "把本地备份库推送到服务器失败：备份服务器的磁盘空间不足，请联系管理员。remote: fatal:"},
      {"把本地备份库推送到服务器失败：git@127.0.0.1: Permission denied (publickey).\nfatal: Could not read from remote "
       "repository.",
       "把本地备份库推送到服务器失败：备份服务器没有接受这台电脑的密钥，请检查配置文件中的备份服务器密钥文件，一直这样请联系管理员。git@"},
      {"推送失败：Host key verification failed.",
       "推送失败：备份服务器的主机公钥与这台电脑记录的不一致，请检查配置文件中的备份服务器主机公钥，一直这样请联系管理员。Host"},
      {"把本地备份库推送到服务器失败：kex_exchange_identification: Connection closed by remote host",
       "把本地备份库推送到服务器失败：无法连接备份服务器，请检查备份服务器的地址和网络后再试，一直这样请联系管理员。kex_"},
      {"        推送失败：ssh: connect to host gitsrv port 22: No route to host",
       "        推送失败：无法连接备份服务器，请检查备份服务器的地址和网络后再试，一直这样请联系管理员。ssh:"},
      // The restricted server's own refusal is the sentence; git's closing words name no network fault.
      {"把本地备份库推送到服务器失败：备份服务器的可用空间不足\nfatal: Could not read from remote repository.",
       "把本地备份库推送到服务器失败：备份服务器的可用空间不足\n"},
      {"检查变动的文件失败：备份文件夹\"/home/a\"不存在", "检查变动的文件失败：备份文件夹"},
  };
  for (const auto& [line, start] : rows) {
    const std::string advised = WithFailureAdvice(line);
    EXPECT_EQ(advised.rfind(start, 0), 0u) << advised;
    EXPECT_EQ(WithFailureAdvice(advised), advised) << "said once";
  }
}

}  // namespace
}  // namespace lanqi
