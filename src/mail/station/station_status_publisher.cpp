/*
 * Keeps one composed StationStatus and resends it only when a fresh composition differs from the
 * last one sent. Every signal from the parts ends in refresh(), which calls compose() and compares
 * the result with m_status through the defaulted operator==. compose() reads each part's current
 * state, then adds what only this object holds: the shown frequency and scanner hold, which the
 * radio and scanner signals set and a stop of RUN clears, and the modem's last status bytes and
 * link-status line.
 */
#include "station_status_publisher.h"

#include "binary_transfer.h"
#include "mail_protocol.h"
#include "message_counts.h"
#include "modem_link.h"
#include "radio_control.h"
#include "receive_dispatcher.h"
#include "run_control.h"
#include "scanner.h"
#include "session_control.h"
#include "settings.h"

StationStatusPublisher::StationStatusPublisher(const StationParts &parts, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
{
    // Registered so that StationStatus can travel through queued signal connections.
    qRegisterMetaType<StationStatus>();
    // Composed before any connection is made, and no signal is sent for it, so the first change
    // compares against real values and listeners read the starting value from status().
    m_status = compose();
    wireLink();
    wireRadio();
    const auto refreshNow = [this] { refresh(); };
    SessionControl &session = m_parts.session;
    connect(&session, &SessionControl::statusChanged, this, refreshNow);
    BinaryTransfer &binary = m_parts.protocol.binary();
    connect(&binary, &BinaryTransfer::transferChanged, this, refreshNow);
    connect(&binary, &BinaryTransfer::blockProgress, this, refreshNow);
    // Counts are rebuilt on any thread; the value is composed on this one.
    connect(&m_parts.counts, &MessageCounts::statusChanged, this, refreshNow);
    // Goes through onRunStatus rather than straight to refresh, so a stop can clear the frequency
    // before the status is composed.
    connect(&m_parts.runControl, &RunControl::statusChanged, this, &StationStatusPublisher::onRunStatus);
    Settings &settings = m_parts.settings;
    // Direct: a load's values show before anything else happens.
    connect(&settings, &Settings::setupLoaded, this, refreshNow, Qt::DirectConnection);
    connect(&settings, &Settings::valueChanged, this, refreshNow);
}

void StationStatusPublisher::wireLink()
{
    ModemLink &link = m_parts.link;
    connect(&link, &ModemLink::statusChanged, this, [this] { refresh(); });
    connect(&link, &ModemLink::modemStatusShown, this, [this](const QByteArray &status) {
        m_modemStatus = status;
        refresh();
    });
    connect(&link, &ModemLink::linkStatusShown, this, [this](const QByteArray &line) {
        m_linkStatusLine = line;
        refresh();
    });
}

// The frequency panel: the frequency tuned or read, light on while the scanner
// may change it; "not set" again once the link is shown stopped.
void StationStatusPublisher::wireRadio()
{
    RadioControl &radio = m_parts.radio;
    connect(&radio, &RadioControl::frequencySet, this, &StationStatusPublisher::showFrequency);
    // What the radio reports itself shows for the kinds with a status channel;
    // for the others radio control shows it.
    connect(&radio, &RadioControl::frequencyRead, this, [this](double mhz) {
        // For kinds without a status channel, a frequency read is ignored and only frequencySet
        // changes what is shown.
        if (m_parts.link.kind().statusChannel)
            showFrequency(mhz);
    });
    connect(&radio, &RadioControl::runningChanged, this, [this] { refresh(); });
    connect(&radio, &RadioControl::trxSettingsChanged, this, [this] { refresh(); });
    connect(&m_parts.scanner, &Scanner::scanGlowChanged, this, [this](bool mayChange) {
        // The scanner's glow on means MayChange and off means Held; this stays until a frequency
        // is shown again, which resets it to MayChange.
        m_hold = mayChange ? StationStatus::Radio::Hold::MayChange : StationStatus::Radio::Hold::Held;
        refresh();
    });
}

void StationStatusPublisher::showFrequency(double mhz)
{
    m_frequencyMhz = mhz;
    m_hold = StationStatus::Radio::Hold::MayChange;
    refresh();
}

void StationStatusPublisher::onRunStatus(const RunStatus &run)
{
    // m_status still holds the last run state sent, so only a change from running to stopped
    // clears the panel; a stopped-to-stopped report leaves the frequency alone.
    if (!run.running && m_status.run.running) {
        m_frequencyMhz.reset();
        m_hold = StationStatus::Radio::Hold::Unknown;
    }
    refresh();
}

void StationStatusPublisher::refresh()
{
    StationStatus now = compose();
    // Nothing is sent when the new value is equal, e.g. a block progress report that changes
    // nothing shown.
    if (now == m_status)
        return;
    m_status = std::move(now);
    emit statusChanged(m_status);
}

StationStatus StationStatusPublisher::compose() const
{
    const StationParts &station = m_parts;
    // One snapshot serves all settings fields, so they come from the same state of the settings.
    const auto settings = station.settings.snapshot();
    StationStatus s;
    s.link = station.link.status();
    s.run = station.runControl.status();

    const HfSession &hf = station.session.hf();
    const TConData &con = hf.con();
    s.step = hf.step();
    s.serverRole = settings->flag(SettingId::mbtnServer);
    s.bytesSent = con.intTxIst;
    s.bytesQueued = con.intTxMax;
    s.bytesReceived = con.intRxIst;
    s.myCall = con.strMyCall;
    s.hisCall = con.strHisCallOnly;

    const BinaryTransfer &binary = station.protocol.binary();
    s.transfer = binary.transferStatus();
    s.progress = binary.progress();

    const MessageCounts &counts = station.counts;
    s.mailboxes = counts.totals();

    const TTrxSettings &trx = station.radio.trxSettings();
    s.radio.controlRuns = trx.bolTrxRun;
    s.radio.access = settings->number(SettingId::mfcbxTrxAccess);
    s.radio.port = settings->number(SettingId::mfcbxTrxPort);
    s.radio.baud = trx.intBaud;
    s.radio.frequencyMhz = m_frequencyMhz;
    s.radio.hold = m_hold;

    s.expert = settings->flag(SettingId::mbtnExpert);
    const ModemKind &kind = *s.link.kind;
    // Only a packet-radio kind fills the mode text; for other kinds it stays empty.
    if (kind.hostInit == ModemKind::HostInit::PacketRadio)
        s.packetModeText = settings->choiceText(kind.prMode);
    s.modemStatus = m_modemStatus;
    s.linkStatusLine = m_linkStatusLine;
    return s;
}
