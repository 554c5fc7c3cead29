/*
 * Assembles the mail protocol for one link. It owns the package builder, the work-file handling,
 * the binary transfer and the line processor, and attaches them to the protocol engine. It routes
 * the session control's reset and timer signals to the parts that keep per-link state. The
 * callbacks stored in the binary transfer capture the engine by reference, so the engine must
 * outlive this object.
 */
#include "mail_protocol.h"

#include "modem_link.h"
#include "protocol_engine.h"
#include "session_control.h"

MailProtocol::MailProtocol(ModemLink &link, ProtocolEngine &engine, ProtocolAnswers &answers,
                           SessionControl &session, const Settings &settings, UserNotices &notices,
                           MessageCounts &counts, const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_packages(session.hf().con(), link.log(), settings, notices, link.clock())
    , m_workFiles(appDir, link, session.hf(), answers, settings, counts)
    , m_binary(link, answers, session, notices, appDir)
    , m_processor(link, session.hf(), engine, answers, m_keys, m_binary)
{
    engine.attach(ProtocolEngine::Parts{answers, session, m_packages, m_workFiles, m_binary, m_keys, counts,
                                        m_processor, settings, notices, appDir});
    // These callbacks carry three things from the binary transfer to the engine: received files,
    // the question whether a block is expected, and failed blocks.
    m_binary.setFileReceivedHandler([&engine](const QString &path) { engine.FileReceived(path); });
    m_binary.setBlockExpectedCheck([&engine] { return engine.blockExpected(); });
    m_binary.setBlockFailedHandler([&engine](const QByteArray &reason) { engine.BlockFailed(reason); });

    // The per-link reset reaches every part that keeps state of one link.
    connect(&session, &SessionControl::resetReceiveBuffers, this, [this] {
        m_processor.resetLineBuffers();
        m_binary.reset();
    });
    connect(&session, &SessionControl::closeCaptureFile, this, [this] { m_binary.CloseCaptureFile(); });
    // Connections made with the engine as context end when the engine is destroyed; the others end
    // with this object.
    connect(&session, &SessionControl::resetLoginData, &engine, &ProtocolEngine::resetSessionGate);
    connect(&session, &SessionControl::clearLoginDataList, &engine, [&engine] { engine.clearLoginData(); });
    connect(&session, &SessionControl::stopWaitClientTimeOut, this, [this] { m_processor.stopClientTimeOut(); });
    connect(&session, &SessionControl::stopSessionTimers, this, [this] {
        m_processor.stopClientTimeOut();
        m_processor.stopChatAnswerTimer();
    });
    connect(&session, &SessionControl::sessionButtonsReleased, &engine, [&engine] {
        engine.setConTest(false);
        engine.setConChat(false);
    });
}

MailProtocol::~MailProtocol() = default;
