#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the main window's lists show of their item values, and in which look.

// A frequency text as shown: the decimal separator before the third
// character, leading zeros removed up to the one before the separator:
// "07050000" shows "7.050000", "00500000" shows "0.500000".
QString QrgDisplayText(const QString &digits, QChar decimalSeparator);
// The "On Air" column: "yes" for "1", "no" otherwise.
QString OnAirText(const QString &flag);
// The "Action" column of the mail list.
QString MailActionText(const QString &action);
// A double-click: ignore → read → delete → ignore; a non-numeric action stays.
QString NextMailAction(const QString &action);

struct ListItemLook
{
    quint32 rgb = 0x000000;
    bool bold = false;
    bool operator==(const ListItemLook &) const = default;
};
// Scan list: grey while the entry is not on air.
ListItemLook ScanItemLook(const QString &onAirFlag);
// Mail list, by action.
ListItemLook MailItemLook(const QString &action);

// The radio-debug SEND: the typed text (hex pairs when bin is set; nothing
// for bad hex) with the line end of the chosen item ("", "CR", "CRLF", "LFCR").
std::optional<QByteArray> TrxDebugBytes(const QByteArray &text, bool bin, const QString &lineEnd);
