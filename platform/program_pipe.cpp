/*
 * Gives byte and line reads over a child program's output, with the child itself left to TChild.
 * FBuffer holds output already fetched, and FStart marks where its unread part begins. Read and
 * ReadLine both take from there and call Fill when it runs short, so they can be mixed freely.
 * Finish closes the input, waits for the end and keeps the result for later calls.
 */
#include "platform/program_pipe.h"

#include <algorithm>
#include <cstring>

#include "platform/program_pipe_child.h"

namespace lanqi {

namespace {

constexpr std::size_t ReadBlock = 1 << 16;

}  // namespace

TProgramPipe::TProgramPipe(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder)
    : FChild(std::make_unique<TChild>(program, arguments, folder)) {}

TProgramPipe::~TProgramPipe() = default;

bool TProgramPipe::Started() const { return FChild->Started(); }

bool TProgramPipe::Write(std::string_view bytes) { return FChild->Started() && FChild->WriteAll(bytes); }

// Reads more output into the buffer, dropping what was taken from it; false at the end.
bool TProgramPipe::Fill() {
  FBuffer.erase(0, FStart);
  FStart = 0;
  const std::size_t kept = FBuffer.size();
  FBuffer.resize(kept + ReadBlock);
  const std::size_t count = FChild->Started() ? FChild->ReadSome(FBuffer.data() + kept, ReadBlock) : 0;
  FBuffer.resize(kept + count);
  return count > 0;
}

bool TProgramPipe::Read(char* data, std::size_t size) {
  while (size > 0) {
    if (FStart == FBuffer.size()) {
      FBuffer.clear();
      FStart = 0;
      // Big reads go straight to the caller's memory.
      if (size >= ReadBlock) {
        // Reached only with an empty buffer, so the bytes stay in order.
        const std::size_t count = FChild->Started() ? FChild->ReadSome(data, size) : 0;
        if (count == 0) return false;
        data += count;
        size -= count;
        continue;
      }
      if (!Fill()) return false;
    }
    const std::size_t count = std::min(size, FBuffer.size() - FStart);
    std::memcpy(data, FBuffer.data() + FStart, count);
    FStart += count;
    data += count;
    size -= count;
  }
  return true;
}

bool TProgramPipe::ReadLine(std::string& line) {
  for (std::size_t searched = FStart;;) {
    const auto end = FBuffer.find('\n', searched);
    if (end != std::string::npos) {
      line.assign(FBuffer, FStart, end - FStart);
      FStart = end + 1;
      return true;
    }
    // Unread bytes hold no line end, so the search resumes after them. With 10 bytes and FStart 4,
    // searched becomes 6; Fill moves those 6 to the front and new bytes begin at index 6.
    searched = FBuffer.size() - FStart;
    // An unfinished last line stays in the buffer, where Read can still take it.
    if (!Fill()) return false;
    searched += FStart;
  }
}

TProcessResult TProgramPipe::Finish() {
  if (FFinished || !FChild->Started()) return FResult;
  FChild->CloseInput();
  FResult = FChild->Wait();
  FFinished = true;
  return FResult;
}

const std::string& TProgramPipe::ErrorOutput() const { return FChild->ErrorOutput(); }

}  // namespace lanqi
