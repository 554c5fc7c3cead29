#pragma once

#include "host_mode_data.h"
#include "host_mode_framer.h"
#include "link_transport.h"
#include "link_types.h"
#include "session_types.h"

#include <QObject>
#include <QTimer>

class ProgramLog;

// The modem link: owns the link records, the host-mode framing and the
// watchdog, and writes to whichever transport the link has (serial or LAN).
// Lives on the main thread; everything here runs there.
class ModemLink : public QObject
{
    Q_OBJECT

public:
    explicit ModemLink(ProgramLog &log, QObject *parent = nullptr);
    ~ModemLink() override;

    ProgramLog &log() { return m_log; }

    // The transports; the link does not own them. Null means "not there".
    void setSerialTransport(LinkTransport *transport) { m_serial = transport; }
    void setLanTransport(LinkTransport *transport) { m_lan = transport; }

    // Writes raw bytes to the transport of DeviceData.ComLan, when it is open.
    void SendComLan(const QByteArray &bytes);

    // Builds one host-mode frame, writes it and keeps it for a repeat.
    // Returns false when the data were refused (empty, or over 256 bytes).
    bool SendHostmodeFrame(quint8 channel, bool isCommand, const QByteArray &data);
    // Writes the last frame again, unchanged.
    void RepeatLastFrame();

    // A received chunk in host mode: assembles the answer and reports it.
    void ProcessHostModeChunk(const QByteArray &chunk);

    void ResetHostAnswer() { m_framer.ResetHostAnswer(); }
    void ResetPollState() { m_framer.ResetPollState(); }
    void RestartWatchdog();
    void StopWatchdog();

    HostModeFramer &framer() { return m_framer; }
    const HostModeFramer &framer() const { return m_framer; }
    QTimer &watchdogTimer() { return m_timWatchdog; }

    // Diagnostic switches of the designer panel.
    void setErrToKdx(bool down) { m_errToKdx = down; }   // mbtnErrToKdx
    bool errToKdx() const { return m_errToKdx; }
    void setErrFromKdx(bool down) { m_framer.setSimulateRxCrcError(down); } // mbtnErrFromKdx
    bool errFromKdx() const { return m_framer.simulateRxCrcError(); }

    // Link records.
    TDeviceData DeviceData;
    TCrcExtHostmode HmData;
    TConData conData;
    TDataMode dmMain = dmNone;
    bool bolWinCmdAns = false;
    quint8 bytPollActState = 0;
    quint8 bytPollNextState = 0;
    int intWd = 0;
    int intWdKdxRx = 0;

signals:
    // An answer was accepted; the payload is the framer's answer().
    void hostAnswerAccepted(quint8 channel, quint8 code, const QByteArray &payload);
    // The answer to a command marked for the modem-answer window.
    void commandAnswer(const QByteArray &text);
    // Something the status display shows has changed.
    void statusChanged();
    void beep();

private:
    void logFrameSent(quint8 channel, bool isCommand, const QByteArray &data);
    void logStuffingError(const HostModeFramer::StuffingError &error, const QByteArray &chunk);
    void onRepeatRequested();
    void onCrcError();
    void onAnswerAccepted();

    ProgramLog &m_log;
    HostModeFramer m_framer{HmData};
    LinkTransport *m_serial = nullptr;
    LinkTransport *m_lan = nullptr;
    QTimer m_timWatchdog;
    bool m_errToKdx = false;
};
