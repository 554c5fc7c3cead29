/*
 * Pure conversions from the main window's list item values (digit strings, on-air flags and mail
 * action codes) to the text, colour and weight shown, plus the bytes a radio-debug send puts out.
 * Nothing here keeps state, so each result depends only on its arguments.
 */
#include "list_display.h"

#include "hex_forms.h"

QString QrgDisplayText(const QString &digits, QChar decimalSeparator)
{
    QString text = digits;
    // qMin keeps the insert in range: "5" becomes "5." with the separator last.
    text.insert(qMin<qsizetype>(2, text.size()), decimalSeparator);
    qsizetype leading = 0;
    // The zero just before the separator is kept: "000" becomes "00.0", one zero is dropped, and
    // it shows "0.0".
    while (leading + 1 < text.size() && text.at(leading) == QLatin1Char('0') && text.at(leading + 1) != decimalSeparator)
        ++leading;
    return text.mid(leading);
}

QString OnAirText(const QString &flag)
{
    return flag == QLatin1String("1") ? QStringLiteral("yes") : QStringLiteral("no");
}

QString MailActionText(const QString &action)
{
    if (action == QLatin1String("0"))
        return QStringLiteral("ignore");
    if (action == QLatin1String("1"))
        return QStringLiteral("read");
    if (action == QLatin1String("2"))
        return QStringLiteral("delete");
    return QStringLiteral("???");
}

QString NextMailAction(const QString &action)
{
    bool ok = false;
    const int value = action.toInt(&ok);
    if (!ok)
        return action;
    // Anything above 1 wraps to 0, so "5" gives "0" as well; "-1" gives "0" too.
    return QString::number(value + 1 > 2 ? 0 : value + 1);
}

ListItemLook ScanItemLook(const QString &onAirFlag)
{
    return onAirFlag == QLatin1String("1") ? ListItemLook{0x000000, false} : ListItemLook{0x808080, false};
}

ListItemLook MailItemLook(const QString &action)
{
    if (action == QLatin1String("0"))
        return {0x808080, false};
    if (action == QLatin1String("1"))
        return {0x008000, true};
    if (action == QLatin1String("2"))
        return {0xFF0000, true};
    return {0x000000, true};
}

std::optional<QByteArray> TrxDebugBytes(const QByteArray &text, bool bin, const QString &lineEnd)
{
    QByteArray bytes = text;
    if (bin) {
        const std::optional<QByteArray> decoded = HexToAnsi(text);
        // Bad hex sends nothing at all rather than part of the text.
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    }
    // An empty or unknown line end adds no bytes.
    if (lineEnd == QLatin1String("CR"))
        bytes += '\r';
    else if (lineEnd == QLatin1String("CRLF"))
        bytes += "\r\n";
    else if (lineEnd == QLatin1String("LFCR"))
        bytes += "\n\r";
    return bytes;
}
