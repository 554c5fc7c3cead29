/*
 * Turns a client's user name into log text: it decodes at most 64 bytes with AnsiCodec, replaces
 * control characters with '?', and appends "..." when the name was cut.
 */
#include "mail_server_host.h"

#include "ansi_codec.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxLoggedNameLength = 64;

} // namespace

QString loggedUserName(QByteArrayView name)
{
    QString text = AnsiCodec::toUnicode(name.first(std::min(name.size(), kMaxLoggedNameLength)));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?'); // one log entry stays one line
    }
    if (name.size() > kMaxLoggedNameLength)
        text += QStringLiteral("...");
    return text;
}
