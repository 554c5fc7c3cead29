#include "station.h"

#include "program_folder.h"
#include "program_version.h"
#include "session_files.h"

#include <QDir>

const QStringList &Station::programSubfolders()
{
    static const QStringList folders = {
        QStringLiteral("log"),     QStringLiteral("work"),    QStringLiteral("mailsin"),
        QStringLiteral("mailsout"), QStringLiteral("mailcin"), QStringLiteral("mailcout"), QStringLiteral("smtpin"),
        QStringLiteral("delivery"),
    };
    return folders;
}

Station::Station(const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_appDir(appDir)
    , m_log(appDir)
    , m_settings(appDir)
    , m_link(m_log, m_settings, m_notices)
    , m_session(m_link, m_notices, appDir)
    , m_answers(m_link, m_session.hf())
    , m_mailClient(m_log, m_settings, m_link, m_answers, m_session, appDir)
{
    m_session.bindProtocol(m_engine, m_answers);
    m_engine.setServerRoleSource([this] { return m_settings.flag(SettingId::mbtnServer); });
    m_engine.ChangeStatePro(psIdle);
    m_link.setReceiver(&m_linkReceiver);
    m_linkReceiver.setDataProcessor(&m_protocol.processor());
    // Mail unpacked into the inbox: the status timer tells the user.
    connect(&m_engine, &ProtocolEngine::incomingMailWaiting, this, [this] { m_flags.bolNeedSyncIn = true; });
    // The stored mail is counted once the start has shown its window (the
    // controller's start).
    m_engine.setServerMailClient(&m_mailClient);
    // Arguments on the command line: RUN and Setup wait for the start-up timer.
    connect(this, &Station::commandLineArgumentsFound, &m_controller, &StationController::holdForCommandLine);
    wireModemSession();
    wireRadioControl();
    ConnectScannerToLink(m_scanner, m_link);
    ConnectRadioControlToLink(m_radio, m_link);
    // Direct: the reactions run while the settings still count as "not loaded".
    connect(&m_settings, &Settings::setupLoaded, this, &Station::applySetup, Qt::DirectConnection);
    connect(&m_settings, &Settings::valueChanged, this, &Station::applyChangedSetting, Qt::DirectConnection);
    // The log may fail to open from any thread; the user hears of it on this one.
    connect(&m_log, &ProgramLog::openFailed, &m_notices, &UserNotices::MyShowError, Qt::QueuedConnection);
}

// RUN starts, tunes and (when host mode fails) ends radio control.
void Station::wireRadioControl()
{
    m_runControl.setRadioControl({
        [this](StopToken stop) { return InitTrxForRun(stop); },
        [this] { return m_radio.isRunning(); },
        [this](const QByteArray &rx, const QByteArray &tx) { m_radio.SetTrxQrgStr(rx, tx); },
        [this] { return m_radio.comTrx().PortOpen(); },
        [this](StopToken stop) { return m_radio.DeinitTrx(stop); },
    });
    m_scanner.setRadioHooks([this](const QByteArray &rx, const QByteArray &tx) { m_radio.SetTrxQrgStr(rx, tx); },
                            [this](const QByteArray &text) { m_radio.ParseAntennaCmd(text); });
}

// RUN reads the outcome from whether radio control runs and from the access, which InitTrx leaves set.
Task<> Station::InitTrxForRun(StopToken stop)
{
    Task<bool> init = m_radio.InitTrx(stop);
    const bool mayGoOn = co_await std::move(init);
    (void)mayGoOn;
}

Station::~Station()
{
    // Its thread tells the parts that go first.
    m_counts.waitForCounting();
    m_link.setReceiver(nullptr); // the receiver goes before the link
    m_engine.setServerMailClient(nullptr);
    shutdown();
}

void Station::wireModemSession()
{
    // A new link: the session record starts over and takes the mail order as set now.
    connect(&m_link, &ModemLink::terminalStarting, &m_session, [this] {
        m_session.ResetConnection();
        if (const std::optional<TMailOrder> order = MailOrderOf(m_settings.number(SettingId::mfcbxMailOrder)))
            m_session.hf().setMailOrder(*order);
    }, Qt::DirectConnection);
    // The modem link stops (STOP, or the modem is gone): a session still on
    // it ends here, so nothing of it stays (its status, its partial files).
    connect(&m_link, &ModemLink::linkIdle, &m_engine, [this] {
        if (m_session.hf().linkUp())
            m_session.HfDisconnected();
        else
            m_engine.ChangeStatePro(psIdle);
    }, Qt::DirectConnection);
    // The link's run has ended: the local servers end with it.
    connect(&m_link, &ModemLink::deinitialised, this, [this] { m_mailServers.SetServerState(false); },
            Qt::DirectConnection);
    // The link is down: whether the scanner may change the frequency again.
    connect(&m_session, &SessionControl::disconnected, &m_scanner, &Scanner::UpdateScanGlow,
            Qt::DirectConnection);
    // Scanning starts with RUN when the settings say so; a switch already
    // down stays down.
    connect(&m_runControl, &RunControl::scannerOfferedAtRun, &m_scanner, [this] {
        if (m_settings.flag(SettingId::mbtnScanOn))
            m_scanner.setScanDown(true);
    }, Qt::DirectConnection);
    connect(&m_link, &ModemLink::hostModeStarted, &m_engine, [this] { m_engine.ChangeStatePro(psIdle); },
            Qt::DirectConnection);
    m_link.setSessionIdleCheck([this] { return m_engine.mainProStep() == psIdle; });
}

StationParts Station::parts()
{
    return {m_log,   m_settings, m_notices,  m_link,    m_session,     m_protocol,  m_engine,
            m_counts, m_flags,   m_radio,    m_scanner, m_mailServers, m_runControl};
}

StationController::StartSteps Station::startSteps()
{
    return {
        [this] {
            createProgramFolders();
            removeStaleFiles();
        },
        [this](int argumentCount) { loadSetupAtStart(argumentCount); },
    };
}

void Station::createProgramFolders()
{
    MakePrivateFolder(m_appDir);
    const QDir dir(m_appDir);
    for (const QString &folder : programSubfolders())
        MakePrivateFolder(dir.filePath(folder));
}

void Station::removeStaleFiles()
{
    SessionFiles::removeStaleFiles(m_appDir);
}

void Station::loadSetupAtStart(int argumentCount)
{
    m_argumentCount = argumentCount;
    LoadSetup();
    m_log.AddProgramLogFile(QString::fromLatin1(ProgramLog::kStartupLine));
    m_log.AddProgramLogFile(QStringLiteral("--- TOVmail version ") + TExeInfo::FileVersion());
}

SetupLoadResult Station::LoadSetup()
{
    return m_settings.LoadSetup();
}

void Station::applySetup(const SetupLoadResult &result)
{
    const SettingsSnapshot &values = *result.settings;
    applyLogSettings(values, m_log);
    if (!result.readError.isEmpty())
        m_log.AddLogError(result.readError);
    for (const QString &note : result.readNotes)
        m_log.AddLogAdvice(note);
    m_link.applyLinkSettings(values);
    m_radio.applyLoadedSettings(values);
    m_link.setReadAdw(m_settings.bolReadAdw());
    m_link.setPrgAnsOn(m_settings.bolPrgAnsOn());
    loadRoleLists(values);
    // The role may have changed.
    m_session.publishStatus();
    if (result.firstLoad && m_argumentCount > 0) {
        m_log.AddLogOk(QStringLiteral("CMD line: %1 arguments found.").arg(m_argumentCount));
        emit commandLineArgumentsFound(m_argumentCount);
    }
}

// A value changed in the settings dialog that the link or radio control works
// with while it runs: it applies at once, not only at the next load.
void Station::applyChangedSetting(SettingId id)
{
    switch (id) {
    case SettingId::mfcbxModem:
        if (m_settings.snapshot()->modemTyp())
            m_link.applyLinkSettings(*m_settings.snapshot());
        break;
    case SettingId::mfcbxComLan:
        if (const std::optional<TComLan> link = m_settings.snapshot()->comLan())
            m_link.setComLan(*link);
        break;
    case SettingId::mfcbxTrxBaud:
        m_radio.applyTrxBaud();
        break;
    default:
        break;
    }
}

void Station::loadRoleLists(const SettingsSnapshot &values)
{
    if (values.flag(SettingId::mbtnServer)) {
        m_frequencyLists.LoadQrgScanToView();
    } else {
        m_frequencyLists.LoadStnListToView();
        m_frequencyLists.LoadQrgListToView();
    }
}

void Station::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_mailServers.SetServerState(false);
    m_log.AddProgramLogFile(QString::fromLatin1(ProgramLog::kShutdownLine));
    m_log.CloseProgramLogFile();
}
