/*
 * Records each line the program log emits through its eventListLine signal, keeping the type digit
 * and the text after the parenthesized stamp. Tests then read all texts, one type's texts or the
 * errors, and clear between steps. The destructor cuts the connection.
 */
#pragma once

#include "program_log.h"

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>

// Collects the program log's entries as they are made: type digit and text,
// without the time stamp.
class LogRecorder
{
public:
    struct Entry
    {
        QChar type; // '0' info, '1' error, '2' advice, '3' ok
        QString text;
    };

    explicit LogRecorder(ProgramLog &log)
    {
        m_connection = QObject::connect(&log, &ProgramLog::eventListLine, [this](const QString &line) {
            // A line such as "1(x) Port closed" gives type '1' and text "Port closed". Lines of
            // another shape are dropped, and DotMatchesEverything keeps multi-line texts whole.
            static const QRegularExpression stamp(QStringLiteral("^(\\d)\\([^)]*\\) (.*)$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
            const QRegularExpressionMatch m = stamp.match(line);
            if (m.hasMatch())
                entries.append({m.captured(1).at(0), m.captured(2)});
        });
    }
    ~LogRecorder() { QObject::disconnect(m_connection); }
    // Copying is refused because the connected lambda holds this recorder's address.
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    QStringList texts() const
    {
        QStringList all;
        for (const Entry &e : entries)
            all.append(e.text);
        return all;
    }
    QStringList textsOfType(QChar type) const
    {
        QStringList all;
        for (const Entry &e : entries)
            if (e.type == type)
                all.append(e.text);
        return all;
    }
    QStringList errors() const { return textsOfType(QLatin1Char('1')); }
    // Matches a whole entry text, not a part of one.
    bool contains(const QString &text) const { return texts().contains(text); }
    void clear() { entries.clear(); }

    QList<Entry> entries;

private:
    QMetaObject::Connection m_connection;
};
