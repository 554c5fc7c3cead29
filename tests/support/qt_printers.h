#pragma once

// Readable gtest output for Qt strings and byte arrays.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << "bytes(" << bytes.size() << ") \"" << bytes.toStdString() << "\" hex " << bytes.toHex(' ').toStdString();
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "[\n";
    for (const QString &s : list)
        *os << "  \"" << s.toStdString() << "\"\n";
    *os << "]";
}
