#pragma once

#include "link_types.h"
#include "modem_kinds.h"
#include "session_link.h"
#include "task.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SettingsSnapshot;

// The modem in terminal mode: opening and closing the link (serial port or
// LAN), terminal commands with their pauses, the set-up of each modem kind,
// identification, and the de-initialisation that leaves the modem in terminal
// mode. The sequences are Tasks on the main thread: received bytes, timers and
// the user are served during every pause. Each takes a stop token; once stop is
// requested its pauses end at once.
//
// What belongs to the windows and to the mail layer leaves as signals; connect
// them directly, the sequences rely on them having run.
class ModemSession : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kFactoryCall = "TOVKDX";
    static constexpr const char *kStartupFileName = "term_startup.ini";
    static constexpr const char *kComLanUndefinedText = "Program error, device ComLan not defined!!!";
    static constexpr int kDefaultLanConnectTimeoutMs = 10000;

    explicit ModemSession(SessionLink &link, QObject *parent = nullptr);
    ~ModemSession() override;

    // Opens the link of the configured kind; failures are logged. Yields
    // whether it is open. A LAN connect waits without blocking, within its
    // time limit.
    Task<bool> OpenComLan(StopToken stop);
    void CloseComLan();
    bool ComLanOpen() const;
    // Opens comKdx as it is set up; a failure is logged. Whether it is open.
    bool tryOpenComPort();

    // Writes an 8-bit text (a whole line: ESC + command + CR) and pauses
    // 100 ms. False when stop was requested.
    Task<bool> SendInTerm(QByteArray text, StopToken stop);

    // Sets the modem up in terminal mode and identifies it; yields the model
    // code (DeviceData.bytKdxTyp), 0 when it failed. Stopped midway it yields
    // 0 and leaves the link as it is; the caller de-initialises.
    Task<quint8> InitialKdxTerminal(StopToken stop);
    Task<> ReadKdxInfo(StopToken stop);
    Task<> ReadTncInfo(StopToken stop);
    // Leaves the modem in terminal mode, stops the local servers, shows the
    // link stopped and closes it. Runs through to the end also when stopped
    // (only its pauses are skipped) and with the link already closed.
    Task<> DeinitialKdxTerminal(StopToken stop);

    bool IsLevel4Modem() const;
    // The modem answered and was identified; until the link is shown stopped
    // or closed.
    bool identified() const { return m_identified; }
    // The last terminal set-up ended because the link could not be opened
    // (its reason is logged): no modem was reached.
    bool openFailed() const { return m_openFailed; }
    // "KDX", "KDX PR" or "TNC".
    static QByteArray kindName(TModemTyp kind);

    void setLanConnectTimeoutMs(int ms) { m_lanConnectTimeoutMs = ms; }

    // The terminal set-up (initialisation) or leave (de-initialisation) runs.
    bool terminalSetUpRunning() const { return bolIniTerm; }
    bool terminalLeaveRunning() const { return bolDeIniTerm; }

signals:
    // What the rest of the program does at these points (connect directly).
    void terminalStarting();  // the terminal initialisation starts: a new link begins
    void linkIdle();          // no session runs on the link any more
    void deinitialised();     // the modem is left in terminal mode: the link's run ends
    // The link is shown running or stopped (RUN/STOP shows it).
    void runStateShown(bool running);
    // The LAN connect ended (connected or failed).
    void lanConnectEnded();

private:
    enum class LanOutcome { Idle, Pending, Connected, Failed };

    Task<bool> openLan(StopToken stop);
    bool openCom();
    Task<bool> SendTermCmd(QByteArray command, StopToken stop);
    // Each command as ESC + command + CR with its pause; false when stopped.
    Task<bool> sendTermCmds(QList<QByteArray> commands, StopToken stop);
    Task<bool> setUpForKind(StopToken stop);
    Task<> identify(ModemKind::Identification how, StopToken stop);
    QList<QByteArray> kdxTailCommands() const;
    Task<bool> leaveHostMode(StopToken stop);
    Task<bool> sendStartupFile(StopToken stop);
    Task<bool> captureAnswers(QByteArray request, StopToken stop);
    Task<bool> captureIdentification(const char *what, QByteArray request, StopToken stop);
    void configureComPort(const SettingsSnapshot &settings);
    void clearIdentification();
    void showIdentified();
    void noteWhichModem();
    void logInfo(const QString &text);
    void logError(const QString &text);
    void logOk(const QString &text);
    QString kind() const;

    SessionLink &m_link;
    int m_lanConnectTimeoutMs = kDefaultLanConnectTimeoutMs;
    LanOutcome m_lanOutcome = LanOutcome::Idle;
    QString m_lanFailure;
    bool m_identified = false;
    struct IdentifiedModem
    {
        QString model;
        QString serialNumber;
    };
    std::optional<IdentifiedModem> m_lastModem; // the modem identified last
    bool m_openFailed = false;
    bool bolIniTerm = false;   // terminal initialisation running
    bool bolDeIniTerm = false; // terminal de-initialisation running
};
