#pragma once

#include "binary_transfer.h"
#include "data_receive_processor.h"
#include "key_agreement.h"
#include "mail_packages.h"
#include "work_files.h"

#include <QObject>
#include <QString>

class MessageCounts;
class ModemLink;
class ProtocolAnswers;
class SessionControl;
class Settings;
class UserNotices;

// The HF mail protocol's working parts around the engine: the key agreement,
// the packages and work files, the binary blocks and the data-channel receive
// processor. Builds them and connects them to the session control's per-link
// reset; the engine, built after them, works with them. Main thread.
class MailProtocol : public QObject
{
    Q_OBJECT

public:
    // Everything given outlives the protocol.
    MailProtocol(ModemLink &link, ProtocolAnswers &answers, SessionControl &session, const Settings &settings,
                 UserNotices &notices, MessageCounts &counts, const QString &appDir, QObject *parent = nullptr);
    ~MailProtocol() override;

    KeyAgreement &keys() { return m_keys; }
    MailPackages &packages() { return m_packages; }
    WorkFiles &workFiles() { return m_workFiles; }
    BinaryTransfer &binary() { return m_binary; }
    DataReceiveProcessor &processor() { return m_processor; }

private:
    KeyAgreement m_keys;
    MailPackages m_packages;
    WorkFiles m_workFiles;
    BinaryTransfer m_binary;
    DataReceiveProcessor m_processor;
};
