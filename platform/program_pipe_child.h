// The part of TProgramPipe each system provides (platform layer only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_pipe.h"

namespace lanqi {

class TProgramPipe::TChild {
 public:
  // Starts the program; Started() tells whether it runs.
  TChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder);
  // A child still running is killed with all it started, and waited for.
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const;
  bool WriteAll(std::string_view bytes);
  // Up to size bytes as they come; 0 at the output's end (or when the work was stopped).
  std::size_t ReadSome(char* data, std::size_t size);
  void CloseInput();
  // Waits for the program's end (its output read to the end first) and for its error output.
  TProcessResult Wait();
  const std::string& ErrorOutput() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace lanqi
