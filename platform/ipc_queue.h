// The receiver's queue of text messages, first in, first out; the same on every system.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace lanqi {

struct TIpcMessage {
  std::uint32_t Type = 1;  // 1: a text message
  std::string Payload;     // the text's UTF-8 bytes
};

class TIpcQueue {
 public:
  void Push(TIpcMessage message) { FMessages.push_back(std::move(message)); }
  bool Empty() const { return FMessages.empty(); }
  // The first message's payload as text; removes it. Empty text when there is none.
  std::string PopText() {
    if (FMessages.empty()) return "";
    std::string text = std::move(FMessages.front().Payload);
    FMessages.pop_front();
    return text;
  }

 private:
  std::deque<TIpcMessage> FMessages;
};

}  // namespace lanqi
