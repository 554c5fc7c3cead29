#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Translation files (*.spk) without any window: reading, unscrambling and
// splitting them into records. QtCore only; the windows apply the records.

// One record of a translation file: the semicolon fields 0 to 5, with "%cr%"
// in text and hint already turned into line breaks.
struct SpeakRecord
{
    QString form;
    QString component;
    QString className;
    QString text;
    QString hint;
    QString format;

    static SpeakRecord fromLine(QStringView line);
};

// Every "%cr%" replaced by CR LF.
QString CrTagToLineBreak(const QString &text);

// The lines of a text as a list control takes them: CR LF, LF and CR each end
// a line, and a break at the very end adds no empty line.
QStringList SpeakTextLines(QStringView text);

// Scrambles or unscrambles a whole translation file's bytes (the coding is
// its own inverse).
QByteArray CipherSpeakBytes(QByteArray bytes);

// The unscrambled bytes as text lines: a byte-order mark selects UTF-8 or
// UTF-16, otherwise the 8-bit code page applies.
QStringList DecodeSpeakLines(const QByteArray &plain);

// The record list as the translation keeps it: sorted without regard to
// letter case, and of lines equal apart from case only the first is kept.
QStringList SortSpeakLines(QStringList lines);

struct SpeakLoadResult
{
    enum Status {
        NotApplicable, // no such file, or not a .spk file: nothing happens
        Destroyed,     // the file could not be read: errorText says so
        Loaded,        // lines holds the sorted record list
    };
    Status status = NotApplicable;
    QStringList lines;
    QString errorText;
};

// Reads a translation file by its full name.
SpeakLoadResult LoadSpeakLines(const QString &fileName);

// The message shown for a translation file that can't be read.
QString SpeakFileDestroyedText(const QString &fileName);

// The names of the translation files in the folder, for the language list.
QStringList SpeakFileNames(const QString &folder);

// The full name of a translation file chosen by its name, only when the name
// is a plain file name: a name from the settings never leaves the folder.
std::optional<QString> SpeakFilePath(const QString &folder, const QString &name);
