/*
 * Classifies message file names by the prefix of their bare name and checks that names coming from
 * outside are plain leaf names.
 */
#include "message_file_names.h"

namespace {

QStringView bareName(QStringView fileName)
{
    // Either separator: names may come from a Windows station.
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    // lastIndexOf gives -1 when a separator is absent, so max picks the later of the two. For
    // example, "in\\sub/mail3.msg" becomes "mail3.msg".
    return slash < 0 ? fileName : fileName.sliced(slash + 1);
}

bool hasPrefix(QStringView fileName, QLatin1StringView prefix)
{
    return bareName(fileName).startsWith(prefix, Qt::CaseSensitive);
}

} // namespace

bool IsMsgFileName(QStringView fileName)
{
    // "cmail" and "pmail" names don't match here, because the prefix must start the bare name.
    return hasPrefix(fileName, QLatin1StringView("mail"));
}

bool IsMsgCodeFileName(QStringView fileName)
{
    return hasPrefix(fileName, QLatin1StringView("cmail"));
}

bool IsMsgPackFileName(QStringView fileName)
{
    return hasPrefix(fileName, QLatin1StringView("pmail"));
}

MessageFileKind messageFileKind(QStringView fileName)
{
    if (IsMsgFileName(fileName))
        return MessageFileKind::Plain;
    if (IsMsgCodeFileName(fileName))
        return MessageFileKind::Coded;
    if (IsMsgPackFileName(fileName))
        return MessageFileKind::Packed;
    return MessageFileKind::None;
}

QString messageFilePrefix(MessageFileKind kind)
{
    switch (kind) {
    case MessageFileKind::Plain:
        return QStringLiteral("mail");
    case MessageFileKind::Coded:
        return QStringLiteral("cmail");
    case MessageFileKind::Packed:
        return QStringLiteral("pmail");
    case MessageFileKind::None:
        break;
    }
    return {};
}

bool isPackageMessageName(QStringView name)
{
    // isLeafFileName runs first, so a name with a folder is refused even though bareName would
    // strip it.
    return isLeafFileName(name) && messageFileKind(name) != MessageFileKind::None
           && name.endsWith(QLatin1StringView(kMsgExtension), Qt::CaseSensitive);
}

bool isLeafFileName(QStringView name)
{
    if (name.isEmpty() || name == QLatin1StringView(".") || name == QLatin1StringView(".."))
        return false;
    for (QChar c : name) {
        // Either separator, or a NUL, could make a joined path leave its folder.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}
