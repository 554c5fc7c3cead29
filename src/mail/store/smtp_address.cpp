#include "smtp_address.h"

namespace SmtpAddress {

namespace {

constexpr qsizetype kNone = -1;

unsigned char at(QByteArrayView text, qsizetype i)
{
    return static_cast<unsigned char>(text.at(i));
}

bool isUtf8(unsigned char c)
{
    return c >= 0x80;
}

bool isAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAtext(unsigned char c)
{
    return isAlnum(c) || isUtf8(c) || QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(char(c));
}

bool isQtext(unsigned char c)
{
    return (c >= 32 && c <= 126 && c != '"' && c != '\\') || isUtf8(c);
}

bool isDcontent(unsigned char c)
{
    return c >= 33 && c <= 126 && c != '[' && c != ']' && c != '\\';
}

// Each scanner reads its part from `from` and returns where it ends, or kNone.

// A dot-string as mail servers take it: atoms and dots, also a leading,
// trailing or double dot, which RFC 5321 forbids but mailboxes of large
// providers carry ("first..last", "user."), and servers hand on unchanged.
qsizetype scanDotString(QByteArrayView text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && (isAtext(at(text, i)) || text.at(i) == '.'))
        ++i;
    return i == from ? kNone : i;
}

qsizetype scanQuotedString(QByteArrayView text, qsizetype from)
{
    qsizetype i = from + 1; // the opening quote
    while (i < text.size()) {
        const unsigned char c = at(text, i);
        if (c == '"')
            return i + 1;
        if (c == '\\') {
            if (i + 1 >= text.size() || at(text, i + 1) < 32 || at(text, i + 1) > 126)
                return kNone;
            i += 2;
        } else if (isQtext(c)) {
            ++i;
        } else {
            return kNone;
        }
    }
    return kNone; // never closed
}

qsizetype scanLocalPart(QByteArrayView text, qsizetype from)
{
    if (from < text.size() && text.at(from) == '"')
        return scanQuotedString(text, from);
    return scanDotString(text, from);
}

// A label: a letter or digit first and last, hyphens between. With
// underscores, a label of a DNS name (a host "my_host", "_dmarc"), which
// the resolver of a sending server looks up like any other.
qsizetype scanLabel(QByteArrayView text, qsizetype from, bool underscores)
{
    qsizetype i = from;
    qsizetype lastLetDig = kNone;
    while (i < text.size()) {
        const unsigned char c = at(text, i);
        if (isAlnum(c) || isUtf8(c) || (underscores && c == '_'))
            lastLetDig = i;
        else if (c != '-' || i == from)
            break;
        ++i;
    }
    return lastLetDig == kNone ? kNone : lastLetDig + 1;
}

// Labels between single dots; a final dot (the root: "example.com.") too.
qsizetype scanDomainName(QByteArrayView text, qsizetype from)
{
    qsizetype i = from;
    for (;;) {
        i = scanLabel(text, i, true);
        if (i == kNone)
            return kNone;
        if (i >= text.size() || text.at(i) != '.')
            return i;
        ++i;
        if (i >= text.size() || text.at(i) == '>' || text.at(i) == ' ' || text.at(i) == ',' || text.at(i) == ':')
            return i;
    }
}

bool isIpv4(QByteArrayView literal)
{
    int parts = 0;
    qsizetype i = 0;
    while (i < literal.size()) {
        int value = 0;
        const qsizetype start = i;
        while (i < literal.size() && i - start < 3 && literal.at(i) >= '0' && literal.at(i) <= '9')
            value = value * 10 + (literal.at(i++) - '0');
        if (i == start || value > 255)
            return false;
        ++parts;
        if (i < literal.size() && (literal.at(i) != '.' || ++i == literal.size()))
            return false;
    }
    return parts == 4;
}

// "[192.0.2.1]", or a tagged literal such as "[IPv6:2001:db8::1]".
qsizetype scanAddressLiteral(QByteArrayView text, qsizetype from)
{
    const qsizetype close = text.indexOf(']', from);
    if (close < 0)
        return kNone;
    const QByteArrayView literal = text.sliced(from + 1, close - from - 1);
    if (isIpv4(literal))
        return close + 1;
    const qsizetype tagEnd = scanLabel(literal, 0, false);
    if (tagEnd == kNone || tagEnd + 1 >= literal.size() || literal.at(tagEnd) != ':')
        return kNone;
    for (qsizetype i = tagEnd + 1; i < literal.size(); ++i) {
        if (!isDcontent(at(literal, i)))
            return kNone;
    }
    return close + 1;
}

qsizetype scanDomain(QByteArrayView text, qsizetype from)
{
    if (from < text.size() && text.at(from) == '[')
        return scanAddressLiteral(text, from);
    return scanDomainName(text, from);
}

qsizetype scanMailbox(QByteArrayView text, qsizetype from)
{
    const qsizetype local = scanLocalPart(text, from);
    if (local == kNone || local >= text.size() || text.at(local) != '@')
        return kNone;
    return scanDomain(text, local + 1);
}

// "@relay.example,@other.example:" in front of the mailbox; `from` when none.
qsizetype scanSourceRoute(QByteArrayView text, qsizetype from)
{
    if (from >= text.size() || text.at(from) != '@')
        return from;
    qsizetype i = from;
    for (;;) {
        i = scanDomain(text, i + 1);
        if (i == kNone || i >= text.size())
            return kNone;
        if (text.at(i) == ':')
            return i + 1;
        if (text.at(i) != ',' || i + 1 >= text.size() || text.at(i + 1) != '@')
            return kNone;
        ++i;
    }
}

} // namespace

bool isMailbox(QByteArrayView text)
{
    return !text.isEmpty() && scanMailbox(text, 0) == text.size();
}

std::optional<Path> readPath(QByteArrayView text)
{
    if (!text.startsWith('<'))
        return std::nullopt;
    if (text.startsWith("<>"))
        return Path{QByteArray(), 2};
    const qsizetype mailbox = scanSourceRoute(text, 1);
    if (mailbox == kNone)
        return std::nullopt;
    const qsizetype end = scanMailbox(text, mailbox);
    if (end == kNone || end >= text.size() || text.at(end) != '>')
        return std::nullopt;
    return Path{text.sliced(mailbox, end - mailbox).toByteArray(), end + 1};
}

std::optional<Path> readBareMailbox(QByteArrayView text)
{
    const qsizetype end = scanMailbox(text, 0);
    if (end == kNone || (end < text.size() && text.at(end) != ' '))
        return std::nullopt;
    return Path{text.first(end).toByteArray(), end};
}

} // namespace SmtpAddress
