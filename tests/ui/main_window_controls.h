#pragma once

#include "my_button.h"
#include "station_status.h"
#include "status_panel.h"
#include "tfrm_main.h"
#include "window_waits.h"

#include <QTabWidget>

#include <gtest/gtest.h>

// The main window's controls as a user finds them: by their names.
inline TMyButton &mainButton(const TfrmMain &main, const char *name)
{
    auto *found = main.findChild<TMyButton *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

inline QWidget &mainTab(TfrmMain &main, const char *name)
{
    auto *found = main.apctrlMain().findChild<QWidget *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Whether the page control offers the tab.
inline bool mainTabShown(TfrmMain &main, const char *name)
{
    QTabWidget &tabs = main.apctrlMain();
    return tabs.isTabVisible(tabs.indexOf(&mainTab(main, name)));
}

// The status panel of a shown main window draws a status within its draw
// interval: whether it has drawn this one.
inline bool waitForStatusDrawn(TfrmMain &main, const StationStatus &wanted)
{
    return waitUntil([&] { return main.statusPanel().display().shown() == wanted; }, 3000);
}
