#pragma once

#include <QObject>
#include <QString>

struct HandOverFlags;
class Settings;

// The main timer's work: what other threads raised since the last tick
// becomes notices, an automatic call and a status refresh. Each flag is taken
// with an exchange, so a raise during the tick waits for the next one.
class HandOverNotices : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 1000;

    HandOverNotices(HandOverFlags &flags, const Settings &settings, QObject *parent = nullptr);

    // One tick of timMain.
    void timMainTimer();

signals:
    // ShowSmartConMsg.
    void smartConMsg(const QString &line1, const QString &line2, const QString &line3);
    // "Auto connect on new outgoing message": CONNECT HF-SERVER is clicked.
    void autoConnectRequested();
    // UpdateStatus.
    void statusUpdateRequested();

private:
    HandOverFlags &m_flags;
    const Settings &m_settings;
};
