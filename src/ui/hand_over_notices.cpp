/*
 * Turns the three hand-over flags into signals, checked once per main-timer tick. Listeners show
 * the notice, trigger the connect and refresh the status.
 */
#include "hand_over_notices.h"

#include "hand_over_flags.h"
#include "settings.h"

HandOverNotices::HandOverNotices(HandOverFlags &flags, const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_flags(flags)
    , m_settings(settings)
{
}

void HandOverNotices::timMainTimer()
{
    if (m_flags.bolNeedSyncOut.exchange(false)) {
        emit smartConMsg(QStringLiteral("New message for HF transmission in box!"),
                         QStringLiteral("Please connect an TOVmail HF server!"), QString());
        // The automatic connect follows only the outgoing-message notice, and only when the
        // mbtnAutoCon setting is on.
        if (m_settings.flag(SettingId::mbtnAutoCon))
            emit autoConnectRequested();
    }
    if (m_flags.bolNeedSyncIn.exchange(false))
        emit smartConMsg(QStringLiteral("New message from HF received!"),
                         QStringLiteral("Please syncronize with your email program!"), QString());
    if (m_flags.bolNeedStatusUpdate.exchange(false))
        emit statusUpdateRequested();
}
