#pragma once

#include <QString>

#include <optional>

// One e-mail address as an e-mail program reads it from a header text.
struct MailAddress
{
    QString displayName; // empty when the text gives none
    QString address;
};

// The first mailbox of the text ("Ann <ann@example.org>", "ann@example.org",
// a group's first member); nullopt when the text holds none. Encoded words in
// the name are decoded.
std::optional<MailAddress> ParseMailAddress(const QString &text);

// The sender as a list shows it: the display name when there is one, else the
// address; the text itself when it holds no address.
QString MailAddressDisplayName(const QString &text);
