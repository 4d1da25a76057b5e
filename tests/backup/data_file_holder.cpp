// data_file_holder FILE MILLISECONDS MARKER: another program holding a data file as an update
// does, for that long; it creates the file MARKER once it holds FILE.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/utf8_path.h"
#include "platform/data_files.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
  const auto arguments = lanqi::ProgramArguments(argc, argv);
  if (arguments.size() != 4) return 2;
  lanqi::TDataFile file(arguments[1], 5000);
  if (!std::ofstream(lanqi::PathFromUtf8(arguments[3]))) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arguments[2])));
  return 0;
}
