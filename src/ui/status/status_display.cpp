#include "status_display.h"

#include "ansi_codec.h"
#include "hex_forms.h"

namespace {
constexpr std::size_t kRetrySlot = 4; // the fifth number: packets the modem repeated
}

StatusDisplay::StatusDisplay(QObject *parent)
    : QObject(parent)
{
}

StatusUpdate StatusDisplay::show(const StationStatus &status)
{
    showAnswers(status);
    if (status.transfer.running && !m_shown.transfer.running)
        ResetBinProgress();
    m_shown = status;
    const StatusUpdate update = ComputeStatus(status, m_extBinDone);
    emit statusUpdated(update);
    if (update.percentLine)
        emit progressLineChanged(*update.percentLine);
    return update;
}

// Only answers that changed: an idle link repeats them on every poll.
void StatusDisplay::showAnswers(const StationStatus &status)
{
    if (!status.modemStatus.isEmpty() && status.modemStatus != m_shown.modemStatus) {
        const QString hex = QString::fromLatin1(AnsiToHexStr(status.modemStatus));
        emit modemStatusText(QStringLiteral("STA: ") + hex,
                             hex + QStringLiteral(" Offset:") + QString::number(status.link.kdxStatus.FreqOffset));
    }
    if (status.linkStatusLine != m_shown.linkStatusLine)
        emit linkStatusText(AnsiCodec::toUnicode(status.linkStatusLine));
}

void StatusDisplay::ShowLinkStatus(bool complete, const TLinkStatusNumbers &numbers)
{
    // A set mark stays until the speed graph has drawn it.
    if (complete && numbers[kRetrySlot] > 0)
        emit retryMarked();
}

void StatusDisplay::ResetBinProgress()
{
    m_extBinDone = 0;
    emit progressLineChanged(QString());
}
