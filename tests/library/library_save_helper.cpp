// A second technician's program, with a technician's account: once a start signal (a file) appears, saves one entry of the
// test library, or publishes a file under a fixed name as the program's own builds are, and
// prints "stored" or the failure.
// Arguments: signal save NAME VERSION_NUM PLATFORM FILE TAG
//            signal publish NAME PLATFORM FILE
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "library/dm.h"
#include "library/software_rec.h"
#include "tests/support/library_fixture.h"
#include "tests/support/scripted_user_port.h"

namespace {

namespace fs = std::filesystem;

void WaitForSignal(const char* signal) {
  while (!fs::exists(signal)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Save(char** argv) {
  lanqi::TDBConnection connection;
  connection.SetParams(lanqi::test::TestDBParams(lanqi::test::TTestAccount::Technician));
  connection.Open();
  lanqi::TSoftwareRec record;
  record.sw_name = argv[3];
  record.SetVersionNum(std::stoll(argv[4]));
  record.target_platform = argv[5];
  record.local_file = argv[6];
  record.file_name = fs::path(argv[6]).filename().string();
  record.AddTag(argv[7]);
  WaitForSignal(argv[1]);
  lanqi::test::TScriptedUserPort port;
  record.Save(connection, port);
}

void Publish(char** argv) {
  const fs::path config = fs::path(argv[5]).replace_extension(".cfg");
  lanqi::test::WriteTestConfig(config, lanqi::test::TTestAccount::Technician);
  const lanqi::TAppConfig settings(config.string(), false);
  lanqi::TfmDM dm(settings);
  dm.LoadClientLibrary();
  lanqi::TDBParams params;
  settings.ReadDBParams(params);
  dm.AppDB.SetParams(params);
  dm.AppDB.Open();
  WaitForSignal(argv[1]);
  dm.PublishFile(argv[3], argv[5], argv[4], "1.0.0", 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  try {
    if (mode == "save" && argc == 8)
      Save(argv);
    else if (mode == "publish" && argc == 6)
      Publish(argv);
    else
      return 2;
    std::cout << "stored" << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cout << error.what() << std::endl;
    return 1;
  }
}
