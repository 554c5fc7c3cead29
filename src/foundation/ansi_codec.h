#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The system's 8-bit code page (Windows-1252). Every 8-bit text of the program
// (modem, protocol lines, settings.ini, log, access lists) passes through it;
// binary payloads stay raw bytes.
class AnsiCodec
{
public:
    static QString toUnicode(QByteArrayView bytes);
    // Characters the code page cannot hold become '?'.
    static QByteArray fromUnicode(QStringView text);
    static QChar toUnicode(char byte);
    // Returns false (and leaves byte untouched) when the code page has no such character.
    static bool fromUnicode(QChar c, char &byte);
};
