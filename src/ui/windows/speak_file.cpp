/*
 * Turns translation files into sorted record lines without any window. LoadSpeakLines checks the
 * name, reads the whole file, unscrambles it with CipherSpeakBytes, decodes it with
 * DecodeSpeakLines, splits it with SpeakTextLines and sorts it with SortSpeakLines.
 * SpeakRecord::fromLine then takes one such line apart, and SpeakFilePath keeps chosen names
 * inside their folder.
 */
#include "speak_file.h"

#include "ansi_codec.h"
#include "field_lines.h"
#include "keystream_coder.h"
#include "ui_frozen_constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString kCrTag = QStringLiteral("%cr%");
const QString kLineBreak = QStringLiteral("\r\n");

// True only when bytes begins with every byte of mark; a shorter array returns false before
// std::equal could read past its end.
bool startsWith(const QByteArray &bytes, std::initializer_list<quint8> mark)
{
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    return std::equal(mark.begin(), mark.end(), bytes.begin(),
                      [](quint8 m, char b) { return m == static_cast<quint8>(b); });
}

QString decode(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// The extension with its dot, as the file name shows it; empty without one.
QString extensionOf(const QString &fileName)
{
    // Only the file name part is searched, so "/a.b/file" gives an empty string and "x.tar.spk"
    // gives ".spk".
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

SpeakRecord SpeakRecord::fromLine(QStringView line)
{
    SpeakRecord record;
    record.form = GetCsvField(0, line);
    record.component = GetCsvField(1, line);
    record.className = GetCsvField(2, line);
    // Only text and hint get the line-break conversion; form, component, class and format stay as
    // the file spells them.
    record.text = CrTagToLineBreak(GetCsvField(3, line));
    record.hint = CrTagToLineBreak(GetCsvField(4, line));
    record.format = GetCsvField(5, line);
    return record;
}

QString CrTagToLineBreak(const QString &text)
{
    QString result = text;
    result.replace(kCrTag, kLineBreak);
    return result;
}

QStringList SpeakTextLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start).toString());
        ++i;
        // A CR directly followed by LF is one break, and a lone CR or LF is one too. Example:
        // "a\r\nb\n\nc\r" gives "a", "b", "", "c".
        if (c == QLatin1Char('\r') && i < text.size() && text[i] == QLatin1Char('\n'))
            ++i;
        start = i;
    }
    // Text after the last break is the last line; a trailing break leaves start at the end, so
    // nothing is added, and empty text gives an empty list.
    if (start < text.size())
        lines.append(text.mid(start).toString());
    return lines;
}

QByteArray CipherSpeakBytes(QByteArray bytes)
{
    KeystreamCoder coder(UiFrozenConstants::kSpeakFileKey);
    coder.CipherStream(bytes);
    return bytes;
}

QStringList DecodeSpeakLines(const QByteArray &plain)
{
    QString text;
    // The mark is sliced off so that it does not become a character at the start of the first
    // line.
    if (startsWith(plain, {0xEF, 0xBB, 0xBF}))
        text = decode(QStringConverter::Utf8, QByteArrayView(plain).sliced(3));
    else if (startsWith(plain, {0xFF, 0xFE}))
        text = decode(QStringConverter::Utf16LE, QByteArrayView(plain).sliced(2));
    else if (startsWith(plain, {0xFE, 0xFF}))
        text = decode(QStringConverter::Utf16BE, QByteArrayView(plain).sliced(2));
    else
        text = AnsiCodec::toUnicode(plain);
    return SpeakTextLines(text);
}

QStringList SortSpeakLines(QStringList lines)
{
    const auto lessIgnoringCase = [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
    const auto equalIgnoringCase = [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) == 0;
    };
    // Stable, so the first of several lines equal apart from case survives.
    std::stable_sort(lines.begin(), lines.end(), lessIgnoringCase);
    // std::unique drops only neighbours, and the sort has made all case-equal lines neighbours:
    // {"b", "A", "a"} sorts to {"A", "a", "b"} and leaves {"A", "b"}.
    lines.erase(std::unique(lines.begin(), lines.end(), equalIgnoringCase), lines.end());
    return lines;
}

SpeakLoadResult LoadSpeakLines(const QString &fileName)
{
    SpeakLoadResult result;
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return result;
    // Upper-cased, so ".spk" and ".SPK" both pass; any other extension returns NotApplicable.
    if (extensionOf(fileName).toUpper() != QLatin1String(".SPK"))
        return result;

    // The file is unscrambled in memory; nothing else is written beside it.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = SpeakLoadResult::Destroyed;
        result.errorText = SpeakFileDestroyedText(fileName);
        return result;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = SpeakLoadResult::Destroyed;
        result.errorText = SpeakFileDestroyedText(fileName);
        return result;
    }
    result.status = SpeakLoadResult::Loaded;
    // Once the file is read it counts as Loaded whatever its content, because decoding has no
    // failure path here.
    result.lines = SortSpeakLines(DecodeSpeakLines(CipherSpeakBytes(std::move(bytes))));
    return result;
}

QString SpeakFileDestroyedText(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString folder = QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/'));
    return QStringLiteral("The SPEAK file \"%1\" is destroyed!\n\rPlease delete this file from \"%2\" !")
        .arg(info.fileName(), folder);
}

QStringList SpeakFileNames(const QString &folder)
{
    // Only files are listed, hidden ones included, sorted by name; subfolders are left out.
    return QDir(folder).entryList({QStringLiteral("*.spk")}, QDir::Files | QDir::Hidden, QDir::Name);
}

std::optional<QString> SpeakFilePath(const QString &folder, const QString &name)
{
    // Refused names are empty, "." and "..", and any name with a slash, a backslash or a NUL
    // character, so "../x.spk" yields nullopt instead of a path.
    const bool plainName = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
    if (!plainName)
        return std::nullopt;
    return QDir(folder).filePath(name);
}
