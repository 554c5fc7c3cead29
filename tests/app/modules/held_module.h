#pragma once

#include <QObject>
#include <QtPlugin>

// A sound module whose loading waits until the test lets it go: its library
// constructor opens the FIFO named by TOVMAIL_TEST_HOLD_FIFO and reads it to
// its end. The interface id is the sound system's, so the module check gets
// as far as loading it.
class HeldModule : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.tovmail.SoundSystem/1")
};
