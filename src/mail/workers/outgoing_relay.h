#pragma once

#include "message_envelope.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// One outgoing message as the server hands it to the caller's SMTP server.
struct RelayMail
{
    QByteArray from;              // MAIL FROM
    QList<QByteArray> recipients; // RCPT TO, each once
    QByteArray message;           // the message bytes, without a Bcc header
    // The container lacked the whole envelope: the header's addresses stood in.
    bool headerStoodIn = false;
};

// The recipients are the envelope's, each once, when the container carries
// the whole envelope. Else (a container that leaves its Cc recipients out):
// the message's To, Cc and Bcc addresses, then every envelope recipient that
// is neither a To nor a Cc address (exact comparison): a blind copy, named in
// no header. The sender is the From address, else (none, or none an SMTP
// server could be sent) the envelope's. A Bcc header never goes out.
RelayMail PrepareRelayMail(const OutgoingEnvelope &envelope, const QByteArray &message);

// The message without the header fields of that name (case-insensitive),
// folded lines included; the body is never touched.
QByteArray RemoveHeaderField(const QByteArray &message, QByteArrayView name);
