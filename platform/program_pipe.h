// A program this process talks to while it runs: it writes the program's standard input and
// reads its standard output as bytes, in turns (a request, then its answer), while the program's
// error output is gathered apart for the message of a failure. The program is started as
// RunProgram starts one (no terminal, English messages) and goes with everything it started when
// the work is stopped, or when the pipe is dropped before the program ended.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace lanqi {

class TProgramPipe {
 public:
  TProgramPipe(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder);
  ~TProgramPipe();
  TProgramPipe(const TProgramPipe&) = delete;
  TProgramPipe& operator=(const TProgramPipe&) = delete;

  bool Started() const;
  // False once the program takes no more input (it ended, or closed its input).
  bool Write(std::string_view bytes);
  // Exactly size bytes of the output; false when the output ended before.
  bool Read(char* data, std::size_t size);
  // The output up to the next line end (not kept); false when the output ended before one.
  bool ReadLine(std::string& line);
  // Ends the input, reads what output is left (dropped) and waits for the program's end.
  TProcessResult Finish();
  // Everything the program wrote to its error output; whole once Finish returned.
  const std::string& ErrorOutput() const;

  // What each system provides: a started child with its three pipes.
  class TChild;

 private:
  bool Fill();

  std::unique_ptr<TChild> FChild;
  std::string FBuffer;
  std::size_t FStart = 0;
  TProcessResult FResult;
  bool FFinished = false;
};

}  // namespace lanqi
