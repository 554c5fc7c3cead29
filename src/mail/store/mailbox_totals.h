#pragma once

#include <QtGlobal>

// The figures the status display shows of the local servers' mailboxes: the
// outbox (mailsout) and the maildrop (mailsin), messages and bytes.
struct MailboxTotals
{
    int outCount = 0;
    qint64 outSize = 0;
    int inCount = 0;
    qint64 inSize = 0;
    bool operator==(const MailboxTotals &) const = default;
};
