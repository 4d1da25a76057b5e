// data_file_holder FILE MILLISECONDS: another program holding a data file as an update does,
// for that long.
#include <chrono>
#include <string>
#include <thread>

#include "platform/data_files.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
  const auto arguments = lanqi::ProgramArguments(argc, argv);
  if (arguments.size() != 3) return 2;
  lanqi::TDataFile file(arguments[1], 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arguments[2])));
  return 0;
}
