#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Reading the modem's identification answers, captured as terminal lines.

inline constexpr quint8 kModelUnknown = 0;
inline constexpr quint8 kModelSentrel = 20;
inline constexpr const char *kModelNameUnknown = "unknown";
inline constexpr const char *kModelNameSentrel = "Sentrel";

// What a KDX modem said about itself. Fields that the answer did not give keep
// the values of cleared identification.
struct KdxIdentification
{
    bool infoLineFound = false; // a "cmd: #0:" line was among the answers
    quint8 model = kModelUnknown;
    QByteArray modelName = kModelNameUnknown;
    QByteArray firmware = "unknown";
    QByteArray bios = "unknown";
    QByteArray attributes = "-";
    QByteArray serialNumber;
};

// What a Sentrel TNC said about itself.
struct TncIdentification
{
    bool found = false; // a "* KORTEX" line was among the answers
    QByteArray firmware = "unknown";
};

// The model code of a model letter as the modem sends it (upper-cased, not
// trimmed): 1 to 10, or 0 for "X" and anything else.
quint8 KdxModelOfLetter(const QByteArray &letter);
// The model name of a model code; "unknown" for 0 and unlisted codes.
QByteArray KdxModelName(quint8 model);
// Level-4 models: their own status picture, "MYL 4", audio samples, 24 free packets.
bool IsLevel4Model(quint8 model);
// The top protocol level a KDX modem is set to ("MYL"): 4 on a level-4 model, else 3.
inline int TopProtocolLevel(bool level4Model) { return level4Model ? 4 : 3; }

// The answers to "VER #" and "SYS SERN".
KdxIdentification ParseKdxInfo(const QList<QByteArray> &lines);
// The answer to "%V".
TncIdentification ParseTncInfo(const QList<QByteArray> &lines);
