#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Addresses as SMTP carries them (RFC 5321 section 4.1.2, with the UTF-8 of
// RFC 6531), as far as mail servers take them: the local SMTP server takes
// what the relay can hand on, and the relay judges every recipient, from
// the envelope or the headers, by the same rule before it connects.
namespace SmtpAddress {

// A mailbox: a dot-string or quoted local part, "@", then a domain or an
// address literal ("ann@example.org", "\"a>b\"@example.org", "x@[192.0.2.1]").
// Taken beyond RFC 5321 as servers take and curl sends them: dots anywhere
// in the local part ("first..last@example.jp", "user.@example.jp"),
// underscores in a domain's labels ("user@my_host.example.com") and a final
// dot after it ("user@example.com.").
bool isMailbox(QByteArrayView text);

struct Path
{
    QByteArray mailbox; // empty for the null path "<>"
    qsizetype length = 0; // of the path in the text, its brackets included
};

// The path at the start of text: "<" [source route ":"] mailbox ">" or "<>";
// a route is read and dropped. nullopt when the text holds no such path
// (no brackets, a bracket unbalanced, a mailbox that isn't one).
std::optional<Path> readPath(QByteArrayView text);

// The address of an SMTP command's argument without its brackets, as a
// mail program may also write it ("bob@example.org SIZE=10"): the mailbox at
// the start of text, up to a blank or the end. nullopt when there is none.
std::optional<Path> readBareMailbox(QByteArrayView text);

} // namespace SmtpAddress
