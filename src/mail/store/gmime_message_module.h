#pragma once

#include "message_module.h"

#include <QObject>

// The message module's one object: GMime behind MessageModule
// (mime_adapter.cpp), which the program reaches through that interface only.
class GMimeMessageModule final : public QObject, public MessageModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TOVMAIL_MESSAGE_MODULE_IID)
    Q_INTERFACES(MessageModule)

public:
    std::optional<MailAddress> parseMailAddress(const QString &text) override;
    QString mailAddressDisplayName(const QString &text) override;
    MessageHeaders readMessageHeaders(QByteArrayView message, bool withBody) override;
    QByteArray composeTextMessage(const TextMessage &message) override;
    QByteArray composeDeliveryReport(const DeliveryReport &report) override;
    MailView readMailView(QByteArrayView message) override;
};
