#pragma once

#include <QString>
#include <QStringList>

// Key:value lines ("ve:1", "fm:" + sender) in blocks, each ended by a line
// that reads "__:" after trimming; the mail-list and mail-action work files
// are sequences of such blocks. Keys are matched with their colon,
// case-sensitively, at the start of the line.

inline constexpr const char *kBlockEndLine = "__:";

// Moves the source's first block, its end line included, into target (which
// is cleared first); all remaining lines when no end line comes.
void MoveHeaderLines(QStringList &source, QStringList &target);
// The rest of the first line that begins with key, untrimmed; empty when no line does.
QString FindHeaderValue(const QString &key, const QStringList &lines);
// That value as an integer; the default when it is missing or no integer.
int GetHeaderInt(const QString &key, const QStringList &lines, int defaultValue);
