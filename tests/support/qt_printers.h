/*
 * Provides PrintTo overloads, which gtest uses for values in failed assertions, so Qt values show
 * as readable text.
 */
#pragma once

// Readable gtest output for Qt strings, byte arrays and geometry.
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// For example, "ab" prints as bytes(2) "ab" hex 61 62; the hex part also shows bytes that do not
// print.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << "bytes(" << bytes.size() << ") \"" << bytes.toStdString() << "\" hex " << bytes.toHex(' ').toStdString();
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "[\n";
    // Each element goes on a line of its own, indented two spaces between the brackets.
    for (const QString &s : list)
        *os << "  \"" << s.toStdString() << "\"\n";
    *os << "]";
}

inline void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}

inline void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << " x " << size.height();
}

inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << rect.width() << " x " << rect.height() << " at (" << rect.x() << ", " << rect.y() << ")";
}

// The same for a message after an assertion.
inline std::string rectText(const QRect &rect)
{
    // Gives the same text as PrintTo for QRect: QRect(10, 20, 30, 40) gives "30 x 40 at (10, 20)".
    return std::to_string(rect.width()) + " x " + std::to_string(rect.height()) + " at (" + std::to_string(rect.x())
        + ", " + std::to_string(rect.y()) + ")";
}
