#pragma once

#include "internet_account.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A server station's memory, per caller, of the internet POP3 accounts whose
// server greets with an APOP timestamp but refused APOP and then took
// USER/PASS (it keeps no APOP secret for the user, as GNU pop3d): each later
// connection sends USER/PASS at once instead of paying a refused login first,
// which servers and their blockers count against the caller.
//
// An account is its server, port and user; the file (kFileName in the
// caller's folder below "delivery") holds each account and the form of its
// server's greeting as digests only: no name, no password, no text of the
// server's. The form is the greeting without its timestamp, which changes
// at every connection; another form (a new server program, a greeting
// without a timestamp) means the server may take APOP now, and the account
// is forgotten, as it is when USER/PASS is refused: the next connection tries
// APOP again. The last kMaxAccounts accounts are kept. A memory that can't be
// read or written costs a refused APOP, nothing more.
class ApopRefusals
{
public:
    static constexpr const char *kFileName = "apop_refused.lst";
    static constexpr int kMaxAccounts = 16;

    // callerFolder: DeliveryFiles::callerFolder of the caller; empty: nothing is remembered.
    explicit ApopRefusals(const QString &callerFolder);

    // The greeting's form remembered for the account (greetingForm), or nullopt.
    std::optional<QByteArray> greetingOf(const InternetAccount &account) const;
    // APOP was refused and USER/PASS taken after this greeting.
    void remember(const InternetAccount &account, const QByteArray &greeting);
    void forget(const InternetAccount &account);

    // What stays of a greeting from one connection to the next (its text
    // without the timestamp "<...@...>"), digested.
    static QByteArray greetingForm(const QByteArray &greeting);

private:
    using Entries = QList<std::pair<QByteArray, QByteArray>>; // account, greeting form; oldest first
    Entries read() const;
    void write(const Entries &entries) const;
    static QByteArray accountKey(const InternetAccount &account);

    QString m_folder;
};
