/*
 * Reads the modem's text reports with plain byte searches: the peer named in a connect report, the
 * frequency suffix, and, for monitored frames, the direction, the control field and the sequence
 * numbers; it also reads the numbers of a link-status line. AcknowledgedNumber and SendNumber both
 * read their digit through sequenceDigit, which accepts only one character in the range 0 to
 * kSequenceNumbers-1. No function keeps state, so they can be called in any order.
 */
#include "modem_reports.h"

#include <QList>
#include <QString>

namespace {

std::optional<quint8> sequenceDigit(const QByteArray &control, qsizetype index)
{
    if (index >= control.size())
        return std::nullopt;
    const char c = control.at(index);
    // Since kSequenceNumbers is 8, only '0' to '7' pass; '8', '9', a letter or a control field
    // ending early all give nothing.
    if (c < '0' || c >= char('0' + kSequenceNumbers))
        return std::nullopt;
    return static_cast<quint8>(c - '0');
}

} // namespace

PeerCall PeerCallFromConnectReport(const QByteArray &report)
{
    QByteArray text = report;
    const qsizetype to = text.indexOf(" to ");
    if (to >= 0)
        text = text.mid(to + 4);
    text = text.trimmed();
    if (text.size() >= 2 && text.at(1) == ':')
        text.remove(0, 2); // the modem's channel prefix, such as "4:"
    const qsizetype dash = text.indexOf(" - ");
    if (dash >= 0)
        text.truncate(dash);
    text = text.trimmed();

    // For example, "DL1ABC via DB0XYZ" keeps that text as report, gives "DL1ABC DB0XYZ" as path ("
    // via" removed at index 6), and gives "DL1ABC" as callOnly (cut at the first blank, index 6).
    PeerCall peer{text, text, text};
    const qsizetype via = text.indexOf(" via ");
    if (via >= 0)
        peer.path.remove(via, 4); // " via" out, one blank stays between call and path
    const qsizetype blank = text.indexOf(' ');
    if (blank >= 0)
        peer.callOnly.truncate(blank);
    return peer;
}

QByteArray QrgSuffix(double mhz)
{
    if (mhz == 0.0)
        return QByteArray();
    // The printf format "%1.5f" gives five decimals, so 14.1075 becomes " on 14.10750 MHz".
    return QString::asprintf(" on %1.5f MHz", mhz).toLatin1();
}

TSimEchoDir MonitorDirection(const QByteArray &header, const QByteArray &myCall, const QByteArray &hisCall)
{
    // The blanks around both calls keep a call that is a prefix of another, such as DL1AB inside
    // DL1ABC, from matching; the outgoing direction is tested first.
    if (header.contains(' ' + myCall + " to " + hisCall + ' '))
        return sedOut;
    if (header.contains(' ' + hisCall + " to " + myCall + ' '))
        return sedIN;
    return sedUNKNOWN;
}

QByteArray MonitorControlField(const QByteArray &header)
{
    const qsizetype at = header.indexOf("ctl ");
    return at < 0 ? QByteArray() : header.mid(at + 4);
}

std::optional<quint8> AcknowledgedNumber(const QByteArray &control)
{
    // Here N(R) sits right after "I", so "I35" acknowledges 3, while SendNumber reads the 5 at
    // index 2.
    if (control.startsWith('I'))
        return sequenceDigit(control, 1);
    if (control.startsWith("RR"))
        return sequenceDigit(control, 2);
    if (control.startsWith("RNR") || control.startsWith("REJ"))
        return sequenceDigit(control, 3);
    return std::nullopt;
}

std::optional<quint8> SendNumber(const QByteArray &control)
{
    if (!control.startsWith('I'))
        return std::nullopt;
    return sequenceDigit(control, 2);
}

bool ParseLinkStatus(const QByteArray &line, TLinkStatusNumbers &numbers)
{
    const QList<QByteArray> pieces = line.split(' ');
    for (qsizetype slot = 0; slot < pieces.size() && slot < qsizetype(numbers.size()); ++slot) {
        bool ok = false;
        // An empty piece, such as one from two blanks in a row, fails to convert too and ends the
        // reading with false.
        const int value = pieces[slot].toInt(&ok, 10);
        if (!ok)
            return false;
        // For example, 300 is stored as 44 and -1 as 255.
        numbers[static_cast<std::size_t>(slot)] = static_cast<quint8>(value & 0xFF);
    }
    return true;
}
