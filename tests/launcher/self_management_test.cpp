// The launcher against the test library: which title-bar buttons it offers, upload, install and
// upgrade with real entries and real programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "core/app_def.h"
#include "launcher/fm_main.h"
#include "platform/machine.h"
#include "tests/support/env_guard.h"
#include "tests/support/find_child.h"
#include "tests/support/qt_wait.h"
#include "tests/support/library_fixture.h"
#include "tests/support/release_signing.h"
#include "tests/support/user_profile.h"

namespace lanqi {
namespace {

using test::Child;

namespace fs = std::filesystem;

class SelfManagementTest : public test::LibraryTest {
 protected:
  test::TUserProfile Profile{Folder.Path()};
  test::TEnvGuard Temp{"TMPDIR", (Folder / "tmp").string()};
  std::unique_ptr<TdmLocalDB> LocalDB;

  void SetUp() override {
    LibraryTest::SetUp();
    fs::create_directories(Folder / "home" / "Desktop");
    fs::create_directories(Folder / "tmp");
    LocalDB = std::make_unique<TdmLocalDB>();
  }
  // A launcher shown and connected to the test library.
  std::unique_ptr<TfmMain> Open() {
    auto form = std::make_unique<TfmMain>(*DM, *LocalDB, *Config, Port);
    form->show();
    // Connected, the launcher asks the library for its newest build and offers what fits.
    test::ProcessEventsUntil([&] { return Child<QToolButton>(*form, "sbtUpgradeSelf").property(HintProperty).isValid(); }, 5000);
    return form;
  }
  // Clicks a button of the launcher and waits for the work it started with the library.
  static void Click(TfmMain& form, const char* button) {
    Child<QToolButton>(form, button).click();
    test::ProcessEventsUntil([&] { return !form.Busy(); }, 60000);
    ASSERT_FALSE(form.Busy()) << button;
  }
  // A small program that notes that it was started, stored under an entry name.
  void StoreProgram(const std::string& entry, const std::string& fileName, const std::string& versionText,
                    std::int64_t versionNumber) {
    const fs::path file = Folder / fileName;
    test::WriteFileBytes(file, "#!/bin/sh\ntouch '" + (Folder / (fileName + ".ran")).string() + "'\n");
    test::SignForRelease(file, entry, OwnBuildPlatform(), versionText);
    DM->PublishFile(entry, file.string(), OwnBuildPlatform(), versionText, versionNumber);
  }
};

TEST_F(SelfManagementTest, TheButtonsFollowTheLibrarysNewestBuild) {
  const std::pair<std::string, std::pair<bool, bool>> cases[] = {
      {"2023-12-07 08:00:00", {true, false}},  // newer: upgrade
      {"2023-12-06 15:21:28", {false, false}},  // equal: neither
      {"", {false, true}},                      // none: upload
      {"2023-01-01 00:00:00", {false, true}},   // older: upload
  };
  for (const auto& [latest, buttons] : cases) {
    Check.Execute("delete from software_title");
    if (!latest.empty()) StoreProgram(GetAdminEditionName(), "lanqi-ops", latest, 1);
    auto form = Open();
    EXPECT_EQ(Child<QToolButton>(*form, "sbtUpgradeSelf").isVisibleTo(form.get()), buttons.first) << latest;
    EXPECT_EQ(Child<QToolButton>(*form, "sbtUploadSelf").isVisibleTo(form.get()), buttons.second) << latest;
    EXPECT_TRUE(Child<QToolButton>(*form, "sbtInstallSelf").isEnabled());
    if (buttons.first) {
      EXPECT_EQ(Child<QToolButton>(*form, "sbtUpgradeSelf").toolTip().toStdString(), "服务器上的最新版本是：" + latest);
    }
  }

  // Upload stores the running program as the one admin-edition entry and hides the button.
  for (int upload = 0; upload < 2; ++upload) {
    Check.Execute("delete from software_title where sw_name='" + GetAdminEditionName() + "' and sw_version < '2023-12-06'");
    auto form = Open();
    ASSERT_TRUE(Child<QToolButton>(*form, "sbtUploadSelf").isVisibleTo(form.get()));
    Click(*form, "sbtUploadSelf");
    // The test program beside which no signature lies stands in for the program.
    EXPECT_EQ(Port.Messages.back().Request.Text, "上传成功\n已发布“" + GetAdminEditionName() + "”（" + OwnBuildPlatform() +
                                                   "，版本" + BuildTime +
                                                   "），隐藏条目：软件列表和--library-list不显示它，桌面按名称取用；"
                                                   "它没有发布者的签名，桌面不会运行它");
    EXPECT_FALSE(Child<QToolButton>(*form, "sbtUploadSelf").isVisibleTo(form.get()));
    EXPECT_EQ(Scalar("select concat(count(*), ' ', max(sw_version), ' ', max(version_num)) from software_title"),
              std::string("1 ") + BuildTime + " 1701876088");
    Check.Execute("update software_title set sw_version='2023-01-01 00:00:00'");
  }
}

TEST_F(SelfManagementTest, InstallPutsTheLiteEditionInTheApplicationFolderAndStartsIt) {
  StoreProgram(GetLiteEditionName(), "lanqi-lite", "2023-12-06 15:21:28", 1701876088);
  auto form = Open();
  Click(*form, "sbtInstallSelf");
  const fs::path installed = fs::path(Folder / "data" / "澜启精工有限公司" / "澜启智造平台" / "运维助手" / "lanqi-lite");
  EXPECT_TRUE(fs::exists(installed));
  EXPECT_EQ(Port.Messages.back().Request.Text,
            "安装完毕，在桌面上创建了快捷方式\"澜启运维助手\"。\r\n现在要退出然后运行刚安装的程序。");
  const std::string shortcut = test::ReadFileBytes(Folder / "home" / "Desktop" / "澜启运维助手.desktop");
  EXPECT_NE(shortcut.find("Exec=" + installed.string() + "\n"), std::string::npos) << shortcut;
  EXPECT_NE(shortcut.find("Comment=澜启公司内部运维助手，仅限于局域网内使用\n"), std::string::npos);
  test::ProcessEventsUntil([&] { return fs::exists(Folder / "lanqi-lite.ran"); }, 5000);
  EXPECT_TRUE(fs::exists(Folder / "lanqi-lite.ran")) << "the installed copy was started";
  EXPECT_FALSE(form->isVisible()) << "the launcher closed";

  // Without a lite edition in the library nothing is installed and the user hears why.
  Check.Execute("delete from software_title");
  form = Open();
  Click(*form, "sbtInstallSelf");
  EXPECT_EQ(Port.Messages.back().Request.Text, "软件库中没有" + GetLiteEditionName() + "，无法安装");
  EXPECT_TRUE(form->isVisible());
}

TEST_F(SelfManagementTest, UpgradeHandsTheNewBuildToTheToolAndQuits) {
  // A signed tool already in the temporary folder is used, from a copy in this user's own folder:
  // it notes its arguments.
  const fs::path found = Folder / "tmp" / "relay_start";
  const fs::path arguments = Folder / "relay-arguments";
  const auto plantTool = [&](bool signedByThePublisher) {
    test::WriteFileBytes(found, "#!/bin/sh\necho \"$1|$2|$LANQI_RELAY_STARTER\" > '" + arguments.string() + "'\n");
    fs::permissions(found, fs::perms::owner_all);
    fs::remove(found.string() + ".sig");
    if (signedByThePublisher) test::SignForRelease(found, UpgradeToolEntryName, OwnBuildPlatform(), "2023-01-01 00:00:00");
  };
  plantTool(true);
  StoreProgram(GetAdminEditionName(), "lanqi-ops-new", "2023-12-07 08:00:00", 1701936000);
  auto form = Open();
  ASSERT_TRUE(Child<QToolButton>(*form, "sbtUpgradeSelf").isVisibleTo(form.get()));
  Click(*form, "sbtUpgradeSelf");
  EXPECT_EQ(Port.Messages.back().Request.Text, "新软件下载完毕，现在退出本软件进行升级。升级后会重新启动本软件");
  test::ProcessEventsUntil([&] { return fs::exists(arguments); }, 5000);
  const fs::path own = Folder / "data" / "澜启精工有限公司" / "澜启智造平台" / "运维助手" / "upgrade";
  const std::string target = (fs::path(RunningExecutablePath()).parent_path() / "lanqi-ops-new").string();
  EXPECT_EQ(test::ReadFileBytes(arguments),
            (own / "lanqi-ops-new").string() + "|" + target + "|" + std::to_string(getpid()) + "\n");
  EXPECT_TRUE(fs::exists(own / "relay_start")) << "the tool ran from the user's own copy";
  EXPECT_FALSE(form->isVisible());

  // A tool planted there without the publisher's signature, or with another file's: not run.
  for (const bool withAnotherFilesSignature : {false, true}) {
    fs::remove(arguments);
    plantTool(false);
    if (withAnotherFilesSignature) {
      test::WriteFileBytes(Folder / "another-tool", "#!/bin/sh\n");
      test::SignForRelease(Folder / "another-tool", UpgradeToolEntryName, OwnBuildPlatform(), "2023-01-01 00:00:00");
      fs::copy_file(Folder / "another-tool.sig", found.string() + ".sig");
    }
    form = Open();
    Click(*form, "sbtUpgradeSelf");
    EXPECT_NE(Port.Messages.back().Request.Text.find("临时文件夹中的升级辅助工具“" + found.string() + "”不能使用"),
              std::string::npos)
        << Port.Messages.back().Request.Text;
    QTest::qWait(300);
    EXPECT_FALSE(fs::exists(arguments)) << "nothing was started";
    EXPECT_TRUE(form->isVisible());
  }

  // No tool anywhere: the upgrade stops with the Part's message.
  fs::remove(found);
  form = Open();
  Click(*form, "sbtUpgradeSelf");
  EXPECT_EQ(Port.Messages.back().Request.Text, "从服务器下载升级辅助工具relay_start失败，无法升级");
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace lanqi
