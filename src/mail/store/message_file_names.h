#pragma once

#include <QString>
#include <QStringView>

// The names of message files: prefix + number + ".msg", where the prefix also
// tells the kind. The tests look at the bare name (any folder is stripped
// first) and compare case-sensitively, so PMAIL1.MSG is no message file.

enum class MessageFileKind : quint8 {
    None,   // no message file: reads as empty content
    Plain,  // "mail": the message itself
    Coded,  // "cmail": key record + coded message
    Packed, // "pmail": key record + coded zlib stream of the message
};

inline constexpr const char *kMsgExtension = ".msg";
inline constexpr const char *kMsgMask = "*.msg";

bool IsMsgFileName(QStringView fileName);
bool IsMsgCodeFileName(QStringView fileName);
bool IsMsgPackFileName(QStringView fileName);

// The tests in the readers' order: "mail", "cmail", "pmail".
MessageFileKind messageFileKind(QStringView fileName);
// "mail", "cmail" or "pmail"; empty for None.
QString messageFilePrefix(MessageFileKind kind);

// A name a station may give a message file in a package: a message prefix
// and ".msg", both as written (case-sensitive). Only such files travel in a
// mail package, and only such entries are taken from one, each under a
// number of the receiver's own.
bool isPackageMessageName(QStringView name);

// True for a bare file name that stays in the folder it is joined to: not
// empty, not "." or "..", no "/" or "\", no NUL. Names that come from outside
// (a package entry, a remembered package list) pass here before any use.
bool isLeafFileName(QStringView name);
