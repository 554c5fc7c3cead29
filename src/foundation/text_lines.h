#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QStringView>

// The lines of a text file as the work files are read: CR LF, LF and CR each
// end a line; a last line without its end counts, and an end at the very end
// starts no empty line.
namespace TextLines {

inline QByteArray owned(QByteArrayView text) { return text.toByteArray(); }
inline QString owned(QStringView text) { return text.toString(); }

template <typename View, typename Lines>
Lines split(View text)
{
    Lines lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const auto c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines.append(owned(text.sliced(start, i - start)));
        i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        lines.append(owned(text.sliced(start)));
    return lines;
}

} // namespace TextLines
