#include "message_module.h"

#include "program_module.h"

namespace {

MessageModule &messages()
{
    QString error;
    MessageModule *loaded = MessageModule::module().get<MessageModule>(&error);
    // No message can be read or written without it; going on would take
    // every message for an empty one.
    if (!loaded)
        throw ModuleUnavailable(error);
    return *loaded;
}

} // namespace

ProgramModule &MessageModule::module()
{
    static ProgramModule module(QStringLiteral("tovmail_messages.so"), QStringLiteral(TOVMAIL_MESSAGE_MODULE_IID),
                                QStringLiteral("The message module"));
    return module;
}

// The program's side of mail_address.h and message_headers.h.

std::optional<MailAddress> ParseMailAddress(const QString &text)
{
    return messages().parseMailAddress(text);
}

QString MailAddressDisplayName(const QString &text)
{
    return messages().mailAddressDisplayName(text);
}

MessageHeaders ReadMessageHeaders(QByteArrayView message, bool withBody)
{
    return messages().readMessageHeaders(message, withBody);
}

QByteArray ComposeTextMessage(const TextMessage &message)
{
    return messages().composeTextMessage(message);
}

QByteArray ComposeDeliveryReport(const DeliveryReport &report)
{
    return messages().composeDeliveryReport(report);
}

MailView ReadMailView(QByteArrayView message)
{
    return messages().readMailView(message);
}
