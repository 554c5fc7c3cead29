/*
 * Builds the protocol's working parts and ties their per-link state to the session control: a
 * link's end reaches the binary transfer, and a session reset stops the processor's timers, clears
 * its line buffers and resets the binary transfer.
 */
#include "mail_protocol.h"

#include "modem_link.h"
#include "session_control.h"

// The members are built in their declared order, so m_keys and m_binary already exist when
// m_processor is given them.
MailProtocol::MailProtocol(ModemLink &link, ProtocolAnswers &answers, SessionControl &session,
                           const Settings &settings, UserNotices &notices, MessageCounts &counts,
                           const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_packages(session.hf(), link.log(), settings, notices, link.clock())
    , m_workFiles(appDir, link, session.hf(), answers, settings, counts)
    , m_binary(link, answers, session, notices, appDir)
    , m_processor(link, session.hf(), settings, answers, m_keys, m_binary)
{
    // The per-link reset reaches every part that keeps state of one link.
    connect(&session, &SessionControl::linkEnded, &m_binary, &BinaryTransfer::linkEnded);
    connect(&session, &SessionControl::sessionReset, this, [this] {
        m_processor.stopClientTimeOut();
        m_processor.stopChatAnswerTimer();
        m_processor.resetLineBuffers();
        m_binary.reset(); // closes the capture file too
    });
}

MailProtocol::~MailProtocol() = default;
