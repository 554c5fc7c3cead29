#pragma once

#include "ansi_codec.h"
#include "speak_file.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Writes a scrambled translation file as the outside tool makes them: the
// lines in the 8-bit code page with CR LF, or any prepared plain bytes.
inline void writeCodedSpeakBytes(const QString &path, const QByteArray &plain)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(CipherSpeakBytes(plain));
}

inline void writeSpeakFile(const QString &path, const QStringList &lines)
{
    writeCodedSpeakBytes(path, AnsiCodec::fromUnicode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// A record line in the stored form: every field quoted, inner quotes doubled.
inline QString speakLine(const QStringList &fields)
{
    QStringList quoted;
    for (QString field : fields)
        quoted.append(QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'));
    return quoted.join(QLatin1Char(';'));
}
