// A program talked to in turns: requests written, binary answers read, its error output kept
// apart however much it writes, and its end seen by both sides.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/work_stop.h"
#include "platform/program_pipe.h"

namespace lanqi {
namespace {

TEST(ProgramPipeTest, AnswersInTurnsWithBinaryBytesAndKeepsTheErrorOutputApart) {
  TProgramPipe peer(PIPE_PEER, {}, "");
  ASSERT_TRUE(peer.Started());
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{300001}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(peer.Write(std::to_string(size) + "\n"));
    std::string header, end;
    ASSERT_TRUE(peer.ReadLine(header));
    EXPECT_EQ(header, std::to_string(size) + " bytes");
    std::string bytes(size, '\0');
    ASSERT_TRUE(peer.Read(bytes.data(), size));
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i % 251) << "byte " << i;
    ASSERT_TRUE(peer.ReadLine(end));
    EXPECT_EQ(end, "");
  }
  ASSERT_TRUE(peer.Write("exit 3\n"));
  const TProcessResult result = peer.Finish();
  EXPECT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_NE(peer.ErrorOutput().find("peer: error output ends"), std::string::npos);
  EXPECT_GT(peer.ErrorOutput().size(), 256u * 1024);
  char byte;
  EXPECT_FALSE(peer.Read(&byte, 1)) << "the output ended with the program";
}

TEST(ProgramPipeTest, AProgramThatEndedTakesNoInputAndOneMissingNeverStarts) {
  TProgramPipe peer(PIPE_PEER, {}, "");
  ASSERT_TRUE(peer.Write("exit 0\n"));
  std::string line;
  EXPECT_FALSE(peer.ReadLine(line));
  // Its input is gone once it ended: a write fails, however much is written.
  bool written = true;
  for (int i = 0; i < 64 && written; ++i) written = peer.Write(std::string(65536, 'x'));
  EXPECT_FALSE(written);
  EXPECT_TRUE(peer.Finish().Succeeded());

  TProgramPipe missing("lanqi-no-such-program", {}, "");
  EXPECT_FALSE(missing.Started());
  EXPECT_FALSE(missing.Write("1\n"));
  EXPECT_FALSE(missing.ReadLine(line));
  EXPECT_FALSE(missing.Finish().Started);
}

TEST(ProgramPipeTest, StoppedWorkEndsTheProgramItWaitsOn) {
  std::stop_source stop;
  auto talk = std::async(std::launch::async, [&] {
    const TStopTokenScope scope(stop.get_token());
    TProgramPipe peer(PIPE_PEER, {}, "");
    std::string line;
    // The peer waits for a request that never comes; only the stop ends the wait.
    const bool answered = peer.ReadLine(line);
    return !answered && !peer.Finish().Succeeded();
  });
  EXPECT_EQ(talk.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(talk.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(talk.get());
}

}  // namespace
}  // namespace lanqi
