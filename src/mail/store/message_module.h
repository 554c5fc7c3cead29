#pragma once

#include "mail_address.h"
#include "message_headers.h"

#include <QtPlugin>

#include <optional>

class ProgramModule;

// The reading and writing of messages (mail_address.h, message_headers.h)
// is GMime's work, done in a module of its own (mime_adapter.cpp), loaded
// when a message is first read or written: GMime brings GIO and a dozen
// libraries of its own, which a start with no mail to read would otherwise
// map and bind before the window shows. The functions of those headers
// reach it through this interface; when the module can't be loaded they
// raise ModuleUnavailable (program_module.h), so the message at hand fails
// with the reason.
class MessageModule
{
public:
    virtual ~MessageModule() = default;

    virtual std::optional<MailAddress> parseMailAddress(const QString &text) = 0;
    virtual QString mailAddressDisplayName(const QString &text) = 0;
    virtual MessageHeaders readMessageHeaders(QByteArrayView message, bool withBody) = 0;
    virtual QByteArray composeTextMessage(const TextMessage &message) = 0;
    virtual QByteArray composeDeliveryReport(const DeliveryReport &report) = 0;
    virtual MailView readMailView(QByteArrayView message) = 0;

    // The program's message module (the file, its check, its object).
    static ProgramModule &module();
};

// The version in the id: a module of another interface is refused, not misused.
#define TOVMAIL_MESSAGE_MODULE_IID "org.tovmail.MessageModule/1"
Q_DECLARE_INTERFACE(MessageModule, TOVMAIL_MESSAGE_MODULE_IID)
