/*
 * Drives the launcher window through its child widgets, found by object name, and checks what the
 * user would see: captions, geometry, dragging by the title bar and the two workbench windows. The
 * fixture builds the form on a temporary folder and a scripted user port and shows it before each
 * test. Drag tests mostly send mouse events straight to the title bar in screen coordinates, so
 * window positions can be worked out by hand. The last test stands apart from the fixture and
 * checks the text of a standard Qt button.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFrame>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <QTimer>

#include "launcher/fm_main.h"
#include "launcher/qt_translation.h"
#include "library_ui/fm_software_manager.h"
#include "backup_ui/fm_autobkup_maintainer.h"
#include "tests/support/app_data_home.h"
#include "tests/support/find_child.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using test::Child;

using test::TScriptedUserPort;

class FmMainTest : public ::testing::Test {
 protected:
  test::TTempFolder Folder;
  // No library server is named: a workbench that connects fails at once.
  test::TAppDataHome Data{Folder / "data"};
  // The order of the members counts: DM is built from Config, and Form from DM, LocalDB, Config
  // and Port. C++ destroys them in reverse, so Form goes while the objects it was given still
  // exist.
  TAppConfig Config{(Folder / "test.cfg").string(), false};
  TfmDM DM{Config};
  TdmLocalDB LocalDB;
  TScriptedUserPort Port;
  TfmMain Form{DM, LocalDB, Config, Port};

  void SetUp() override {
    Form.show();
    // Visibility and position are checked later, so the window must really be on screen. A failure
    // here skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  }

  // Sends one mouse event to the title bar at a point given in screen coordinates.
  void Mouse(QEvent::Type type, QPoint screenAt, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The local point is worked out at the moment of sending, because the bar moves with the
    // window during a drag. sendEvent returns after the event is handled, so a test can check the
    // position at once.
    QMouseEvent event(type, Child<QFrame>(Form, "pnTittle").mapFromGlobal(screenAt), screenAt, button, buttons, modifiers);
    QApplication::sendEvent(&Child<QFrame>(Form, "pnTittle"), &event);
  }
};

TEST_F(FmMainTest, ShowsEditionAndVersionAndTheControlsOfTheLauncher) {
  const QString caption = "澜启运维助手管理员版【版本: 2023-12-06 15:21:28】";
  EXPECT_EQ(Form.windowTitle(), caption);
  EXPECT_EQ(Child<QStatusBar>(Form, "StatusBar1").currentMessage(), caption);
  EXPECT_TRUE(Form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(Form.size(), QSize(406, 179));
  EXPECT_EQ(Child<QFrame>(Form, "pnTittle").geometry(), QRect(0, 0, 406, 34));
  EXPECT_EQ(Child<QStatusBar>(Form, "StatusBar1").geometry(), QRect(0, 157, 406, 22));

  struct TButton {
    QToolButton* Button;
    QString Caption;
    QRect Geometry;  // empty: not checked
    bool Visible;
  };
  // The geometry is relative to the button's parent. A hidden button still has its caption
  // checked.
  const TButton buttons[] = {
      {&Child<QToolButton>(Form, "sbtInstallSelf"), "安装本软件", QRect(0, 1, 135, 32), true},
      {&Child<QToolButton>(Form, "sbtUpgradeSelf"), "升级到新版本", QRect(), false},
      {&Child<QToolButton>(Form, "sbtUploadSelf"), "上传", QRect(), false},
      {&Child<QToolButton>(Form, "sbtCloseSelf"), "X", QRect(369, 1, 37, 32), true},
      {&Child<QToolButton>(Form, "sbtSoftwareLibMaintain"), "软件库维护", QRect(55, 56, 121, 91), true},
      {&Child<QToolButton>(Form, "sbtAutoBkupMaintain"), "自动备份维护", QRect(231, 56, 121, 91), true},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.Button->text(), b.Caption);
    EXPECT_EQ(b.Button->isVisible(), b.Visible) << b.Caption.toStdString();
    if (!b.Geometry.isNull()) {
      EXPECT_EQ(b.Button->geometry(), b.Geometry) << b.Caption.toStdString();
    }
  }
  EXPECT_TRUE(Child<QToolButton>(Form, "sbtInstallSelf").isEnabled());
  EXPECT_TRUE(Child<QToolButton>(Form, "sbtInstallSelf").toolTip().isEmpty()) << "the hint shows only while install is disabled";
  // The hint text is kept in the property even while the button is enabled and its tooltip is
  // empty.
  EXPECT_EQ(Child<QToolButton>(Form, "sbtInstallSelf").property(HintProperty).toString(), "调试版不允许安装");
}

// A move shifts the window by the pointer's distance from the previous event, not from the press.
// From x 20, the pointer going 70 to 60 gives 10. Going on to 45 would give -5, so x stays 10, but
// 45 becomes the new reference. Then 35 is 10 further left and gives exactly 0, which is allowed.
TEST_F(FmMainTest, DragsWithTheLeftButtonAndSlidesAlongTheLeftEdge) {
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  Form.move(20, 100);
  Mouse(QEvent::MouseButtonPress, {70, 110}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {60, 130}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form.pos(), QPoint(10, 120));
  Mouse(QEvent::MouseMove, {45, 140}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form.pos(), QPoint(10, 130)) << "left would be -5: x stays, y goes on";
  Mouse(QEvent::MouseMove, {35, 140}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form.pos(), QPoint(0, 130));
  Mouse(QEvent::MouseButtonRelease, {35, 140}, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form.pos(), QPoint(0, 130)) << "no drag after the release";
  // Dragging far down stops with the bottom edge on the screen.
  Mouse(QEvent::MouseButtonPress, {35, 140}, Qt::LeftButton, Qt::LeftButton);
  // A step of a whole screen height would put the bottom edge off the screen, so it is dropped and
  // y stays 130 rather than being cut to fit.
  Mouse(QEvent::MouseMove, {35, 140 + screen.height()}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form.pos(), QPoint(0, 130));
}

// The press decides whether a drag begins. Had one begun, these moves would have shifted the
// window by 10 or 20 pixels from (200, 200).
TEST_F(FmMainTest, CtrlOrAnotherButtonDoesNotStartADrag) {
  Form.move(200, 200);
  Mouse(QEvent::MouseButtonPress, {250, 210}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Mouse(QEvent::MouseMove, {260, 220}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  Mouse(QEvent::MouseMove, {270, 230}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form.pos(), QPoint(200, 200)) << "releasing Ctrl mid-way must not make the window jump";
  Mouse(QEvent::MouseButtonRelease, {270, 230}, Qt::LeftButton, Qt::NoButton);

  Mouse(QEvent::MouseButtonPress, {250, 210}, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseMove, {260, 220}, Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(Form.pos(), QPoint(200, 200));
}

// QTest takes points relative to the bar. From (100, 10) to (130, 30) is 30 right and 20 down, so
// (300, 300) becomes (330, 320). The release must not move the window again.
TEST_F(FmMainTest, RealMouseEventsThroughTheWindowSystemDragTheWindow) {
  Form.move(300, 300);
  QWidget* bar = &Child<QFrame>(Form, "pnTittle");
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
  QTest::mouseMove(bar, QPoint(130, 30));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(130, 30));
  EXPECT_EQ(Form.pos(), QPoint(330, 320));
}

TEST_F(FmMainTest, WorkbenchButtonsOpenTheirWindowsAndCloseEndsTheWindow) {
  QString opened;
  // The click below does not return until the modal window closes, so the timer has to be set
  // first. It fires in that window's own event loop, notes the title and closes it, which lets the
  // click return.
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened = modal->windowTitle();
      EXPECT_TRUE(qobject_cast<TfmSoftwareManager*>(modal));
      modal->close();
    }
  });
  Child<QToolButton>(Form, "sbtSoftwareLibMaintain").click();
  EXPECT_EQ(opened, "软件库维护");

  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened = modal->windowTitle();
      EXPECT_TRUE(qobject_cast<TfmAutoBkupMaintainer*>(modal));
      modal->close();
    }
  });
  Child<QToolButton>(Form, "sbtAutoBkupMaintain").click();
  // Compares the first six characters, as the title may go on after them. If the second timer
  // found no modal window, opened would still hold the first title and this would fail.
  EXPECT_EQ(opened.left(6), "自动备份维护");
  Child<QToolButton>(Form, "sbtCloseSelf").click();
  // Form is a fixture member, so closing hides it but the object can still be asked.
  EXPECT_FALSE(Form.isVisible());
}

TEST(QtTranslationTest, TheToolkitsOwnButtonsSpeakChinese) {
  // The translation travels inside the program: no Qt translation files need to be installed.
  InstallChineseTranslation();
  // Built after the translation is installed and given no texts here, so the caption comes from
  // Qt's own translated strings.
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "取消");
}

}  // namespace
}  // namespace lanqi
