#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "backup/plans/bkup_plan.h"
#include "backup/store/date_time.h"
#include "backup/store/dm_localdb.h"
#include "core/utf8_path.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "tests/support/app_data_home.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Files of the memory-table format written by hand from its layout, not by our writer.
namespace fixture {

// Writes the lowest byte first whatever the host's byte order: 319 is 0x013F and gives 3F 01 00
// 00. The cast to unsigned makes the shift bring in zero bits for a negative value.
std::string Int(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

// One column of the header. For a text column Size is the longest text in bytes, without its
// terminator. For the others the slot width follows from Type, not Size: last_exec_result says 1
// and still takes 4 bytes.
struct TField {
  std::string Name;
  std::int32_t Size, Type, Required;
};

// The layout is marker 1, the column count, then name length, name, size, type and required flag
// per column. The column order also fixes the order of the slots and of the bitmap bits in a
// record.
std::string Header(const std::vector<TField>& fields) {
  std::string bytes = Int(1) + Int(static_cast<std::int32_t>(fields.size()));
  for (const auto& f : fields) bytes += Int(static_cast<std::int32_t>(f.Name.size())) + f.Name + Int(f.Size) + Int(f.Type) + Int(f.Required);
  return bytes;
}

// Pads to size + 1 bytes, so a text of full length still ends in a zero byte. The text must not
// exceed size + 1 bytes, because the subtraction is unsigned and would wrap. Lengths are UTF-8
// bytes: 张三 uses 6 of 50.
std::string Text(const std::string& text, std::size_t size) { return text + std::string(size + 1 - text.size(), '\0'); }
// The milliseconds need 4 bytes but the slot is 8 wide, so the second half is zero.
std::string Time(std::int32_t ms) { return Int(ms) + Int(0); }
// A date with its time is a single double of milliseconds, with 693594 added to the day number.
// Day 45413 at 3600000 ms gives (45413 + 693594) * 86400000 + 3600000. That is a whole number far
// below 2^53, so the double holds it exactly and comparing bytes is meaningful.
std::string DateTime(std::int32_t days, std::int32_t ms) {
  const double stored = (static_cast<double>(days) + 693594) * 86400000.0 + ms;
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &stored, 8);
  return bytes;
}
// Adds 9 bytes around the slots: the bitmap in front, the record number and a zero behind. Bit i
// of the bitmap is set when column i holds a value.
std::string Record(unsigned char bitmap, const std::string& slots, std::int32_t number) {
  return std::string(1, static_cast<char>(bitmap)) + slots + Int(number) + Int(0);
}
// The number after marker 2 is the length of the record block in bytes, not a record count: two
// plan records give 638. A closing zero follows the block.
std::string File(const std::string& header, const std::vector<std::string>& records) {
  std::string data;
  for (const auto& r : records) data += r;
  return header + Int(2) + Int(static_cast<std::int32_t>(data.size())) + data + Int(0);
}

const std::vector<TField> PlanFields = {{"user_name", 50, 1, 1}, {"bkup_time", 0, 10, 1}, {"bkup_path", 250, 1, 1}};
const std::vector<TField> LogFields = {
    {"rec_time", 0, 11, 1}, {"user_name", 50, 1, 1}, {"log_level", 0, 3, 1}, {"log_text", 2000, 1, 1}};
const std::vector<TField> ResultFields = {{"user_name", 50, 1, 1}, {"last_exec_time", 0, 11, 1}, {"last_exec_result", 1, 3, 0}};

// 0x07 sets the bits of the three columns. The number is the record's position in the file,
// counted from 0.
std::string PlanRecord(const std::string& user, std::int32_t ms, const std::string& path, std::int32_t number) {
  return Record(0x07, Text(user, 50) + Time(ms) + Text(path, 250), number);
}
std::string LogRecord(std::int32_t days, std::int32_t ms, const std::string& user, std::int32_t level,
                      const std::string& text, std::int32_t number) {
  return Record(0x0F, DateTime(days, ms) + Text(user, 50) + Int(level) + Text(text, 2000), number);
}
std::string ResultRecord(const std::string& user, std::int32_t days, std::int32_t ms, std::int32_t result,
                         std::int32_t number) {
  return Record(0x07, Text(user, 50) + DateTime(days, ms) + Int(result), number);
}

}  // namespace fixture

class LocalStoreTest : public ::testing::Test {
 protected:
  test::TTempFolder Folder;
  // The order of these members matters: DataHome needs the folder's path, and LocalDB settles its
  // data folder when it is constructed, so the redirection must be in place by then.
  test::TAppDataHome DataHome{Folder.Path()};
  TdmLocalDB LocalDB;

  std::string DataFile(const char* name) { return LocalDB.FDataDir + PathDelim + name; }
  std::filesystem::path DataPath(const char* name) { return PathFromUtf8(DataFile(name)); }
  // A full path of this computer, as a saved plan's folder must be.
  std::string WorkFolder(const std::string& name) { return Folder.Path().string() + PathDelim + name; }
};

TEST_F(LocalStoreTest, RecordSizesOfTheThreeFiles) {
  // Slots plus 9 bytes of framing: 51 + 8 + 251 + 9 = 319 for a plan, 8 + 51 + 4 + 2001 + 9 = 2073
  // for a log line, 51 + 8 + 4 + 9 = 72 for a result.
  EXPECT_EQ(LocalDB.mdsBkupPlan.Table.RecordSize(), 319u);
  EXPECT_EQ(LocalDB.mdsBkupLog.Table.RecordSize(), 2073u);
  EXPECT_EQ(LocalDB.mdsBkupResult.Table.RecordSize(), 72u);
  const std::string levels[] = {"澜启精工有限公司", "澜启智造平台", "运维助手", "data"};
  std::string expected = Folder.Path().string();
  for (const auto& level : levels) expected += PathDelim + level;
  EXPECT_EQ(LocalDB.FDataDir, expected);
  // Constructing the store is enough to create the folder; nothing has been written yet.
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(LocalDB.FDataDir)));
}

TEST_F(LocalStoreTest, PlansAreReadFromAndWrittenToTheSameBytes) {
  const std::string bytes = fixture::File(fixture::Header(fixture::PlanFields),
                                          {fixture::PlanRecord("张三", 34200000, WorkFolder("张三的工作文件"), 0),
                                           fixture::PlanRecord("lisi", 57600000, WorkFolder("lisi"), 1)});
  // The 12 bytes are marker 2, the block length and the closing zero, 4 bytes each.
  ASSERT_EQ(bytes.size(), fixture::Header(fixture::PlanFields).size() + 12 + 2 * 319);
  WriteFileBytes(DataPath("plan.data"), bytes);
  {
    TBkupPlans plans(LocalDB, false);
    ASSERT_EQ(plans.Count(), 2u);
    EXPECT_EQ(plans.Item(0).UserName, "张三");
    EXPECT_EQ(plans.Item(0).BkupPath, WorkFolder("张三的工作文件"));
    EXPECT_EQ(TimeOfDayMs(plans.Item(0).BkupTime), 34200000);
    EXPECT_EQ(plans.Item(1).LastExecTimeText(), "-");
    EXPECT_EQ(plans.Item(1).LastExecResultText(), "尚未执行");
    // With the input gone, the bytes compared below can only come from Save.
    std::filesystem::remove(DataPath("plan.data"));
    plans.Save();
  }
  EXPECT_EQ(ReadFileBytes(DataPath("plan.data")), bytes);

  // Plans built in memory write the same bytes.
  std::filesystem::remove(DataPath("plan.data"));
  {
    // With true, changes reach the file without a call to Save, at the latest when the list goes
    // out of scope.
    TBkupPlans plans(LocalDB, true);
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "张三";
    plan->BkupPath = WorkFolder("张三的工作文件");
    // 9:30 as a fraction of a day. The quotient is not exact in binary, yet it must be stored as
    // the 34200000 ms of the hand-built record.
    plan->BkupTime = 9.5 / 24;
    plans.Add(std::move(plan));
    plan = std::make_unique<TBkupPlan>();
    plan->UserName = "lisi";
    plan->BkupPath = WorkFolder("lisi");
    EXPECT_EQ(TimeOfDayMs(plan->BkupTime), 57600000) << "a new plan runs at 16:00";
    plans.Add(std::move(plan));
  }
  EXPECT_EQ(ReadFileBytes(DataPath("plan.data")), bytes);

  // An empty list leaves no file, and loads as empty.
  {
    TBkupPlans plans(LocalDB, true);
    // Deletes from the end, because after Delete(0) the remaining plan would itself have index 0.
    plans.Delete(1);
    plans.Delete(0);
  }
  EXPECT_FALSE(std::filesystem::exists(DataPath("plan.data")));
  EXPECT_EQ(TBkupPlans(LocalDB, false).Count(), 0u);
}

TEST_F(LocalStoreTest, ForeignHeaderIsReadByNameAndWrittenBackWithItself) {
  // The known columns stand in another order, with two unknown ones between and after them, so a
  // reader going by position would pick the wrong slots.
  const std::vector<fixture::TField> fields = {
      {"bkup_path", 250, 1, 1}, {"note", 20, 1, 0}, {"user_name", 50, 1, 1}, {"bkup_time", 0, 10, 1}, {"flag", 0, 3, 0}};
  const std::string header = fixture::Header(fields);
  auto record = [](const std::string& path, const std::string& note, const std::string& user, std::int32_t ms,
                   std::int32_t number) {
    // Bits follow the header's order. 0x0D is binary 01101: path, user and time are set, while
    // note (bit 1) and flag (bit 4) are null. 0x1F sets all five.
    const unsigned char bitmap = note.empty() ? 0x0D : 0x1F;
    return fixture::Record(bitmap,
                           fixture::Text(path, 250) + fixture::Text(note, 20) + fixture::Text(user, 50) +
                               fixture::Time(ms) + fixture::Int(note.empty() ? 0 : 5),
                           number);
  };
  WriteFileBytes(DataPath("plan.data"), fixture::File(header, {record(WorkFolder("a"), "daemon's", "a", 3600000, 0)}));
  {
    TBkupPlans plans(LocalDB, true);
    ASSERT_EQ(plans.Count(), 1u);
    EXPECT_EQ(plans.Item(0).UserName, "a");
    EXPECT_EQ(plans.Item(0).BkupPath, WorkFolder("a"));
    EXPECT_EQ(TimeOfDayMs(plans.Item(0).BkupTime), 3600000);
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "b";
    plan->BkupPath = WorkFolder("b");
    plan->BkupTime = 0.5;
    plans.Add(std::move(plan));
  }
  // Written with the file's own header; the fields this program does not know stay empty.
  EXPECT_EQ(ReadFileBytes(DataPath("plan.data")),
            fixture::File(header, {record(WorkFolder("a"), "", "a", 3600000, 0), record(WorkFolder("b"), "", "b", 43200000, 1)}));
}

// A damaged file is kept whole under a name of its own, named with the reason; the next access
// starts with an empty table.
TEST_F(LocalStoreTest, DamagedFilesAreSetAsideWholeAndNamed) {
  const std::string good = fixture::File(fixture::Header(fixture::PlanFields), {fixture::PlanRecord("a", 0, "/a", 0)});
  const std::string headerOnly = fixture::Header(fixture::PlanFields);
  const std::pair<std::string, std::string> cases[] = {
      {fixture::Int(7) + good.substr(4), "Wrong data stream marker at position 0. Got 7, expected 1"},
      {headerOnly + fixture::Int(3) + good.substr(headerOnly.size() + 4),
       "Wrong data stream marker at position " + std::to_string(headerOnly.size()) + ". Got 3, expected 2"},
      {headerOnly + fixture::Int(2).substr(0, 2), "Error in data stream at position " + std::to_string(headerOnly.size())},
      {good.substr(0, good.size() - 4), "Error in data stream at position " + std::to_string(good.size() - 4)},
      {good.substr(0, good.size() - 10), "Error in data stream at position " + std::to_string(headerOnly.size() + 8)},
  };
  for (const auto& [bytes, message] : cases) {
    WriteFileBytes(DataPath("plan.data"), bytes);
    std::string text;
    try {
      TBkupPlans plans(LocalDB, true);
      ADD_FAILURE() << "no error for: " << message;
    } catch (const EDataFileSetAside& error) {
      text = error.what();
    }
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(LocalDB.FDataDir)))
      if (entry.path().filename().string().starts_with("plan.data.damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u) << message;
    EXPECT_EQ(ReadFileBytes(aside[0]), bytes);
    EXPECT_EQ(text, "数据文件\"" + DataFile("plan.data") + "\"已损坏（" + message + "），已改名为\"" + PathToUtf8(aside[0]) +
                        "\"保留，这台电脑上的备份计划需要在自动备份维护中重新建立");
    EXPECT_EQ(TBkupPlans(LocalDB, false).Count(), 0u) << "an empty plan list from now on";
    std::filesystem::remove(aside[0]);
  }
  // An empty file is what a holder that died before its write leaves: no table yet.
  WriteFileBytes(DataPath("plan.data"), "");
  EXPECT_EQ(TBkupPlans(LocalDB, false).Count(), 0u);
}

TEST_F(LocalStoreTest, LogLinesReadAsDisplayLinesAndTheTrimBoundary) {
  // 2024-05-01 is day 45413 after 1899-12-30.
  WriteFileBytes(DataPath("bkup_log.data"),
                 fixture::File(fixture::Header(fixture::LogFields),
                               {fixture::LogRecord(45413, 49510123, "张三", 1, "备份完成", 0),
                                fixture::LogRecord(45413, 49510124, "lisi", 7, "level from elsewhere", 1)}));
  std::vector<std::string> lines;
  LocalDB.ReadBkupLogLines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"2024-05-01 13:45:10.123 [成功] 张三> 备份完成",
                                             "2024-05-01 13:45:10.124 [未知] lisi> level from elsewhere"}));

  const double now = EncodeDateTime({2024, 6, 10, 12, 0, 0, 0});
  ASSERT_TRUE(LocalDB.DeleteBkupLogFile());
  EXPECT_FALSE(LocalDB.DeleteBkupLogFile());
  for (const auto& [age, text] : {std::pair{32.0, "32 days"}, std::pair{31.0 + 23.0 / 24, "31 days 23 hours"}}) {
    LocalDB.Now = [&, age = age] { return now - age; };
    LocalDB.AddBkupLog("u", llWarn, text);
  }
  int notified = 0;
  LocalDB.Now = [&] { return now; };
  LocalDB.AddBkupLog("u", llError, std::string(3000, 'x') + "cut", [&] { ++notified; });
  EXPECT_EQ(notified, 1);
  LocalDB.ReadBkupLogLines(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2024-05-09 13:00:00.000 [警告] u> 31 days 23 hours");
  EXPECT_EQ(lines[1], "2024-06-10 12:00:00.000 [错误] u> " + std::string(2000, 'x')) << "cut to 2000 bytes";

  // The clock set back years (a dead clock battery): the lines written before stay.
  LocalDB.Now = [&] { return now - 3650; };
  LocalDB.AddBkupLog("u", llInfo, "时钟回拨以后");
  LocalDB.ReadBkupLogLines(lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(24), "[信息] u> 时钟回拨以后");
}

TEST_F(LocalStoreTest, TextsAreCutAtTheFieldSizeButNeverInsideACharacter) {
  TLocalTable table{DataFile("t.data"), TMemTable({{"t", 5, TFieldType::Text, true}}), nullptr, ""};
  const std::size_t record = table.Table.AppendRecord();
  table.Table.SetText(record, 0, "ab张三");  // 2 + 3 + 3 bytes
  EXPECT_EQ(table.Table.GetText(record, 0), "ab张");
  table.Table.SetText(record, 0, "");
  EXPECT_FALSE(table.Table.IsNull(record, 0)) << "an empty text is a value";
}

TEST_F(LocalStoreTest, LastResultsAreMatchedByUser) {
  WriteFileBytes(DataPath("plan.data"), fixture::File(fixture::Header(fixture::PlanFields),
                                                      {fixture::PlanRecord("a", 0, "/a", 0), fixture::PlanRecord("b", 0, "/b", 1)}));
  WriteFileBytes(DataPath("bkup_result.data"),
                 fixture::File(fixture::Header(fixture::ResultFields),
                               {fixture::ResultRecord("a", 45413, 3600000, 2, 0),
                                fixture::ResultRecord("nobody", 45413, 0, 1, 1),
                                fixture::ResultRecord("a", 45414, 7200000, 1, 2)}));
  ASSERT_EQ(fixture::ResultRecord("a", 0, 0, 0, 0).size(), 72u);
  TBkupPlans plans(LocalDB, false);
  EXPECT_EQ(plans.Item(0).LastExecResult, erSucceeded) << "a later record of the same user wins";
  EXPECT_EQ(plans.Item(0).LastExecTimeText(), "2024-05-02 02:00");
  EXPECT_EQ(plans.Item(0).LastExecResultText(), "成功");
  EXPECT_EQ(plans.Item(1).LastExecTimeText(), "-");
  EXPECT_EQ(plans.Item(1).LastExecResultText(), "尚未执行");
  EXPECT_EQ(plans.FindByUser("A"), nullptr) << "user names match exactly";
}

TEST_F(LocalStoreTest, TheLastSuccessOutlivesTheFailuresAfterIt) {
  WriteFileBytes(DataPath("plan.data"), fixture::File(fixture::Header(fixture::PlanFields),
                                                      {fixture::PlanRecord("a", 0, "/a", 0), fixture::PlanRecord("b", 0, "/b", 1)}));
  // Written before successes were kept on their own: the last result is all there is.
  WriteFileBytes(DataPath("bkup_result.data"), fixture::File(fixture::Header(fixture::ResultFields),
                                                             {fixture::ResultRecord("a", 45414, 7200000, 1, 0),
                                                              fixture::ResultRecord("b", 45414, 7200000, 2, 1)}));
  // Loads a new list on each call, so the answer comes from the file and not from memory. The user
  // must have a plan, since the found pointer is used unchecked.
  const auto lastSuccess = [&](const char* user) {
    TBkupPlans plans(LocalDB, false);
    return plans.FindByUser(user)->LastSuccessTimeText();
  };
  EXPECT_EQ(lastSuccess("a"), "2024-05-02 02:00");
  EXPECT_EQ(lastSuccess("b"), "") << "its last run failed";
  const double may3 = 45415;
  // Saving a failure replaces the last result, so the time of the earlier success has to be
  // carried over rather than lost with it.
  LocalDB.SaveBkupResult("a", may3, erFailed);
  EXPECT_EQ(lastSuccess("a"), "2024-05-02 02:00");
  LocalDB.SaveBkupResult("a", may3 + 1, erSucceeded);
  LocalDB.SaveBkupResult("a", may3 + 2, erFailed);
  LocalDB.SaveBkupResult("b", may3 + 2, erFailed);
  EXPECT_EQ(lastSuccess("a"), "2024-05-04 00:00");
  EXPECT_EQ(lastSuccess("b"), "");
  TBkupPlans plans(LocalDB, false);
  EXPECT_EQ(plans.FindByUser("a")->LastExecResultText(), "失败");
}

TEST_F(LocalStoreTest, GitPathAndGitDir) {
  TBkupPlan plan;
  // An absolute path comes back unchanged; a relative or empty one gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/张三的工作文件", "/home/u/张三的工作文件"}, {"/", "/"}, {"relative/dir", ""}, {"", ""}};
  for (const auto& [path, git] : cases) {
    plan.BkupPath = path;
    EXPECT_EQ(plan.GitPath(), git) << path;
  }
  plan.BkupPath = "/w/a";
  EXPECT_EQ(plan.GitDir(), "/w/a/.git");
}

TEST_F(LocalStoreTest, TwoProgramsAppendingAtOnceLoseNoLine) {
  std::vector<std::thread> programs;
  std::string outputs[2];
  TProcessResult results[2];
  // RunProgram returns only when its program has ended, so each run needs its own thread to
  // overlap with the other. The threads write to separate array elements and need no lock.
  for (int i : {0, 1})
    programs.emplace_back([&, i] {
      results[i] = RunProgram(LOG_APPEND_HELPER, {i == 0 ? "alpha" : "beta", "500"}, "", TStandardError::Merge, outputs[i]);
    });
  // Both threads are joined before the first ASSERT, which may leave the test early; destroying a
  // joinable thread would end the process.
  for (auto& program : programs) program.join();
  for (int i : {0, 1}) ASSERT_TRUE(results[i].Succeeded()) << outputs[i];
  std::vector<std::string> lines;
  LocalDB.ReadBkupLogLines(lines);
  ASSERT_EQ(lines.size(), 1000u);
  int alpha = 0, beta = 0;
  // A lost line changes the counts, and a torn one lacks its tail or pairs a user with the other's
  // text.
  for (const auto& line : lines) {
    EXPECT_TRUE(line.ends_with(std::string(300, '=') + " end")) << line;
    alpha += line.find("] alpha> alpha line ") != std::string::npos;
    beta += line.find("] beta> beta line ") != std::string::npos;
  }
  EXPECT_EQ(alpha, 500);
  EXPECT_EQ(beta, 500);
}

TEST_F(LocalStoreTest, AFileHeldByAnotherProgramIsWaitedForAndTakenOnceLetGo) {
  // Creates the log, so the holder has an existing file to take.
  LocalDB.AddBkupLog("u", llInfo, "first");
  const std::string log = DataFile("bkup_log.data");
  std::string output;
  TProcessResult result;
  const std::filesystem::path marker = Folder / "held";
  std::thread holder([&] {
    result = RunProgram(DATA_FILE_HOLDER, {log, "1500", marker.string()}, "", TStandardError::Merge, output);
  });
  // The marker file tells that the holder has the log. The deadline only keeps the test from
  // hanging if it never appears; the checks below then decide.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto started = std::chrono::steady_clock::now();
  LocalDB.AddBkupLog("u", llInfo, "second");
  // The bound is loose, because part of the holding time can pass before the clock starts.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "waited for the holder";
  // The other thread fills result and output, so they may be read only after the join.
  holder.join();
  EXPECT_TRUE(result.Succeeded()) << output;
  std::vector<std::string> lines;
  LocalDB.ReadBkupLogLines(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("u> second")) << lines[1];
}

TEST_F(LocalStoreTest, AFileHeldTooLongIsAClearError) {
  LocalDB.AddBkupLog("u", llInfo, "first");
  // Holds the log from within this same process until the end of the test, so the append below
  // can't succeed however long it waits.
  TDataFile held(DataFile("bkup_log.data"), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(LocalDB.AddBkupLog("u", llInfo, "x"), EFileBusy);
  auto waited = std::chrono::steady_clock::now() - started;
  // The append must keep trying for 5 seconds before it gives up, and then fail without much
  // further delay.
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(8));
}

}  // namespace
}  // namespace lanqi
