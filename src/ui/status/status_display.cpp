#include "status_display.h"

#include "ansi_codec.h"
#include "hex_forms.h"
#include "station.h"

namespace {
constexpr std::size_t kRetrySlot = 4; // the fifth number: packets the modem repeated
}

StatusDisplay::StatusDisplay(Station &station, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
}

void StatusDisplay::setLinkRunning(bool running) { m_linkRunning = running; }

StatusUpdate StatusDisplay::UpdateStatus()
{
    const StatusInputs inputs = StatusInputs::fromStation(m_station, m_linkRunning);
    const StatusUpdate update = ComputeStatus(inputs, m_extBinDone);
    if (update.qrg)
        m_station.trxSettings().bolNewQrg = false;
    emit statusUpdated(update);
    if (update.percentLine)
        emit progressLineChanged(*update.percentLine);
    return update;
}

void StatusDisplay::ShowModemStatus(const QByteArray &status)
{
    const QString hex = QString::fromLatin1(AnsiToHexStr(status));
    const auto offset = m_station.link().status().kdxStatus.FreqOffset;
    emit modemStatusText(QStringLiteral("STA: ") + hex, hex + QStringLiteral(" Offset:") + QString::number(offset));
}

void StatusDisplay::ShowLinkStatus(const QByteArray &line, bool complete, const TLinkStatusNumbers &numbers)
{
    emit linkStatusText(AnsiCodec::toUnicode(line));
    // A set mark stays until the speed graph has drawn it.
    if (complete && numbers[kRetrySlot] > 0)
        emit retryMarked();
}

void StatusDisplay::ResetBinProgress()
{
    m_extBinDone = 0;
    emit progressLineChanged(QString());
}
