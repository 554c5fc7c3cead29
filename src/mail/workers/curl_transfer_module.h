#pragma once

#include "mail_transfer_module.h"

#include <QObject>

// The mail transfer module's one object: libcurl behind MailTransferModule,
// which the program reaches through that interface only.
class CurlTransferModule final : public QObject, public MailTransferModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TOVMAIL_MAIL_TRANSFER_MODULE_IID)
    Q_INTERFACES(MailTransferModule)

public:
    std::unique_ptr<MailConnection> open(MailService service, MailTls tls, const InternetAccount &account,
                                         const MailTransferOptions &options, QString *error) override;
};
