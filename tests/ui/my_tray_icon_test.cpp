/*
 * Checks how TMyTrayIcon turns QSystemTrayIcon activation reasons into mouse-down, click, mouse-up
 * and double-click signals. It also covers when the popup menu opens, how the tip text is cut, and
 * how minimising and restoring behave on a platform with no notification area. The fixture
 * connects every mouse signal to a lambda that appends a short word to events, so each test
 * compares the signal order as one string list. The up handler also records whether the menu is
 * visible at that moment, which shows whether the popup came before the release was reported.
 */
#include "my_tray_icon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Maps a button to the word used in events; any button other than these three reads "other".
QString buttonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return QStringLiteral("left");
    case Qt::RightButton:
        return QStringLiteral("right");
    case Qt::MiddleButton:
        return QStringLiteral("middle");
    default:
        return QStringLiteral("other");
    }
}

struct TrayFixture : ::testing::Test
{
    TrayFixture()
    {
        QObject::connect(&tray, &TMyTrayIcon::OnMouseDown, [this](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
            events << QStringLiteral("down ") + buttonName(b);
        });
        QObject::connect(&tray, &TMyTrayIcon::OnMouseUp, [this](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
            // The " menu" suffix appears only when the popup is open at release, which places the
            // popup between the down and the up.
            events << QStringLiteral("up ") + buttonName(b) + (menu.isVisible() ? QStringLiteral(" menu") : QString());
        });
        QObject::connect(&tray, &TMyTrayIcon::OnClick, [this] { events << QStringLiteral("click"); });
        QObject::connect(&tray, &TMyTrayIcon::OnDblClick, [this] { events << QStringLiteral("dblclick"); });
    }
    TMyTrayIcon tray;
    // The menu lives in the fixture so the up lambda can ask for its visibility in every test.
    QMenu menu;
    QStringList events;
};

} // namespace

TEST_F(TrayFixture, LeftClickIsDownClickUpAndDoubleClickIsReported)
{
    // Trigger yields down, click and up in that order. DoubleClick adds only dblclick, with no
    // down or up of its own.
    tray.handleActivation(QSystemTrayIcon::Trigger);
    tray.handleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(events, (QStringList{QStringLiteral("down left"), QStringLiteral("click"), QStringLiteral("up left"),
                                   QStringLiteral("dblclick")}));
}

TEST_F(TrayFixture, RightClickPopsUpTheMenuAfterTheButtonGoesDown)
{
    menu.addAction(QStringLiteral("Exit"));
    tray.setPopupMenu(&menu);
    tray.handleActivation(QSystemTrayIcon::Context);
    EXPECT_EQ(events, (QStringList{QStringLiteral("down right"), QStringLiteral("up right menu")}));
    // The menu is hidden so it does not stay open into the second half, where it would add " menu"
    // again.
    menu.hide();

    tray.setPopupMenu(nullptr);
    events.clear();
    tray.handleActivation(QSystemTrayIcon::Context); // no menu: only the button events
    EXPECT_EQ(events, (QStringList{QStringLiteral("down right"), QStringLiteral("up right")}));
}

TEST_F(TrayFixture, TipIsCutTo127CharactersAndAnEmptyHintRemovesIt)
{
    // Hint keeps all 200 characters while the tip text is cut to 127. An empty hint then leaves an
    // empty tip.
    tray.setHint(QString(200, QLatin1Char('x')));
    EXPECT_EQ(tray.Hint().size(), 200);
    EXPECT_EQ(tray.tipText(), QString(127, QLatin1Char('x')));
    tray.setHint(QString());
    EXPECT_TRUE(tray.tipText().isEmpty());
}

TEST_F(TrayFixture, WithoutATrayMinimisingKeepsTheWindowReachable)
{
    // The icon cannot be shown here, so minimising must leave the window as the only way back to
    // the program.
    ASSERT_FALSE(tray.IconShown()); // the offscreen platform has no notification area
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tray.setApplicationWindow(&window);
    QSignalSpy minimised(&tray, &TMyTrayIcon::OnMinimize);
    QSignalSpy restored(&tray, &TMyTrayIcon::OnRestore);

    // The tray reacts to the window's own minimise: Minimized() turns true, OnMinimize fires once,
    // and the window stays visible.
    window.showMinimized(); // minimising the window minimises the application
    EXPECT_TRUE(tray.Minimized());
    EXPECT_EQ(minimised.size(), 1);
    EXPECT_TRUE(window.isVisible());

    // Restore clears the flag, fires OnRestore once and unminimises the window, without a second
    // OnMinimize.
    tray.Restore();
    EXPECT_FALSE(tray.Minimized());
    EXPECT_EQ(restored.size(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(minimised.size(), 1);
}
