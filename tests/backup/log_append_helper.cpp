// log_append_helper USER COUNT: appends COUNT backup-log lines for USER to the local store of
// the per-user application folder.
#include <iostream>
#include <string>

#include "backup/store/dm_localdb.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  lanqi::TdmLocalDB localDB;
  const int count = std::stoi(argv[2]);
  try {
    for (int i = 0; i < count; ++i)
      localDB.AddBkupLog(argv[1], lanqi::llInfo, std::string(argv[1]) + " line " + std::to_string(i) + " " + std::string(300, '=') + " end");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
