/*
 * Splits work-file lines into key:value blocks and reads values from them. MoveHeaderLines takes
 * one block off the front per call, and FindHeaderValue and GetHeaderInt then look keys up in that
 * block.
 */
#include "key_value_blocks.h"

#include "text_utils.h"

void MoveHeaderLines(QStringList &source, QStringList &target)
{
    target.clear();
    while (!source.isEmpty()) {
        const QString line = source.takeFirst();
        target.append(line);
        if (TrimBlanksAndControls(line) == QLatin1String(kBlockEndLine))
            break;
    }
}

QString FindHeaderValue(const QString &key, const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.startsWith(key, Qt::CaseSensitive))
            return line.mid(key.size());
    }
    return {};
}

int GetHeaderInt(const QString &key, const QStringList &lines, int defaultValue)
{
    const QString value = FindHeaderValue(key, lines);
    // A key with nothing after it gives the default without a parse, just as a missing key does.
    if (value.isEmpty())
        return defaultValue;
    return StrToInt32(value).value_or(defaultValue);
}
