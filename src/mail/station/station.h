#pragma once

#include "frequency_choices.h"
#include "frequency_lists.h"
#include "hand_over_flags.h"
#include "local_mail_servers.h"
#include "mail_client.h"
#include "mail_protocol.h"
#include "message_counts.h"
#include "message_store.h"
#include "modem_link.h"
#include "program_log.h"
#include "radio_control.h"
#include "protocol_answers.h"
#include "protocol_engine.h"
#include "run_control.h"
#include "scanner.h"
#include "session_control.h"
#include "session_link_receiver.h"
#include "settings.h"
#include "station_controller.h"
#include "station_status_publisher.h"
#include "trx_settings.h"
#include "user_notices.h"

#include <QObject>
#include <QString>

// The running station without its windows: the program log, the settings,
// the modem link and the mail protocol, and what the program does at start and
// at the end (its controller). The windows own one, wire its signals and show
// its state; tests and a headless station drive it directly.
class Station : public QObject
{
    Q_OBJECT

public:
    // The folders the program keeps below its program folder, in the order made.
    static const QStringList &programSubfolders();

    // appDir is the program folder (strAppDir).
    explicit Station(const QString &appDir, QObject *parent = nullptr);
    ~Station() override;

    QString appDir() const { return m_appDir; }
    ProgramLog &log() { return m_log; }
    Settings &settings() { return m_settings; }
    ModemLink &link() { return m_link; }
    ProtocolEngine &engine() { return m_engine; }
    ProtocolAnswers &answers() { return m_answers; }
    SessionControl &session() { return m_session; }
    UserNotices &notices() { return m_notices; }
    const MessageStore &store() const { return m_store; }
    MessageCounts &counts() { return m_counts; }
    HandOverFlags &flags() { return m_flags; }
    MailProtocol &protocol() { return m_protocol; }
    // The local POP3/SMTP servers (the mail server window's core).
    LocalMailServers &mailServers() { return m_mailServers; }
    // The radio control state (TrxSettings); every load applies the radio settings to it.
    const TTrxSettings &trxSettings() const { return m_radio.trxSettings(); }
    // Radio control: the transceiver's CAT link, tuning and the antenna switch.
    RadioControl &radio() { return m_radio; }
    MailClient &mailClient() { return m_mailClient; }
    // RUN and STOP of the radio link.
    RunControl &runControl() { return m_runControl; }
    // scan.dat and frequency.dat with what the lists show; every load reloads
    // the lists of the station's role.
    FrequencyLists &frequencyLists() { return m_frequencyLists; }
    Scanner &scanner() { return m_scanner; }
    // What the station decides by itself: the start-up timer and the command
    // line, the main timer, the peer's call, the close.
    StationController &controller() { return m_controller; }
    // What a choice in the frequency lists does (the call, the radio).
    FrequencyChoices &frequencyChoices() { return m_frequencyChoices; }
    // The station's status as one value, sent whenever it changes.
    StationStatusPublisher &statusPublisher() { return m_statusPublisher; }
    const StationStatus &status() const { return m_statusPublisher.status(); }

    // Makes the program folder and log, work, mailsin, mailsout, mailcin and
    // mailcout where missing, each readable by the user only. A folder that
    // can't be made shows up later where it is used.
    void createProgramFolders();
    // At start, before any session or local server runs: removes what an
    // ended process left half-done (temporary files, a session's work files).
    void removeStaleFiles();

    // The first settings load at start (it opens the log), then the two
    // start-up lines. argumentCount is the number of command-line arguments.
    void loadSetupAtStart(int argumentCount);
    // Every later load (after the settings dialog closes).
    SetupLoadResult LoadSetup();

    // The end: the local servers stop, the shutdown line, then the log is
    // closed; nothing is logged after.
    void shutdown();

signals:
    // The first load found command-line arguments: RUN and Setup wait for the
    // start-up timer.
    void commandLineArgumentsFound(int count);

private:
    // The parts its controller and status publisher work with; only their
    // places are taken, so it may be called while the station is built.
    StationParts parts();
    StationController::StartSteps startSteps();
    void applySetup(const SetupLoadResult &result);
    void applyChangedSetting(SettingId id);
    void loadRoleLists(const SettingsSnapshot &values);
    void wireModemSession();
    void wireRadioControl();
    Task<> InitTrxForRun(StopToken stop);

    const QString m_appDir;
    ProgramLog m_log;
    Settings m_settings;
    // Before everything that tells the user something.
    UserNotices m_notices;
    ModemLink m_link;
    // Session control owns the session record that the engine and the
    // answers read: it comes first, and the constructor binds them to it once
    // they are built; the engine comes after the protocol's parts it works with.
    SessionControl m_session;
    ProtocolAnswers m_answers;
    MailClient m_mailClient;
    SessionLinkReceiver m_linkReceiver{m_session};
    MessageStore m_store{m_appDir};
    MessageCounts m_counts{m_store};
    HandOverFlags m_flags;
    // Radio control owns the radio's record; the scanner reads it.
    RadioControl m_radio{m_link, m_settings};
    FrequencyLists m_frequencyLists{m_log, m_appDir};
    Scanner m_scanner{m_link, m_frequencyLists, m_radio.trxSettings()};
    MailProtocol m_protocol{m_link, m_answers, m_session, m_settings, m_notices, m_counts, m_appDir};
    ProtocolEngine m_engine{m_link, m_session, m_answers, m_protocol, m_counts, m_settings, m_notices, m_appDir};
    // After everything its connections use: it goes first and ends them.
    LocalMailServers m_mailServers{m_log, m_settings, m_store, m_counts, m_flags};
    // Last: its sequences use everything above.
    RunControl m_runControl{m_link, m_settings, m_mailServers, m_engine, m_notices, m_counts, m_flags};
    // After every part whose changes it follows.
    StationStatusPublisher m_statusPublisher{parts()};
    // After RUN/STOP: it drives it.
    StationController m_controller{parts(), m_statusPublisher, startSteps()};
    FrequencyChoices m_frequencyChoices{m_frequencyLists, m_radio, m_controller};
    int m_argumentCount = 0;
    bool m_shutDown = false;
};
