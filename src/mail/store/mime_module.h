#pragma once

#include "mail_address.h"
#include "message_headers.h"

#include <QString>

// The reading and writing of messages (mail_address.h, message_headers.h)
// is GMime's work, done in a module of its own beside the executable
// (mime_adapter.cpp), opened when a message is first read or written: GMime
// brings GIO and a dozen libraries of its own, which a start with no mail to
// read would otherwise map and bind before the window shows.
struct MimeModule
{
    // The functions of the module, as it hands them over.
    struct Functions
    {
        decltype(&ParseMailAddress) parseMailAddress = nullptr;
        decltype(&MailAddressDisplayName) mailAddressDisplayName = nullptr;
        decltype(&ReadMessageHeaders) readMessageHeaders = nullptr;
        decltype(&ComposeTextMessage) composeTextMessage = nullptr;
        decltype(&ComposeDeliveryReport) composeDeliveryReport = nullptr;
        decltype(&ReadMailView) readMailView = nullptr;
    };

    // The module's one exported function, which hands them over.
    static constexpr const char *kEntry = "tovmailMimeFunctions";

    // The file the module is opened from.
    static QString file();
    // Whether it is there: checked at the start, so that a broken install is
    // told at once rather than at the first message. False with the reason.
    static bool isInstalled(QString *error);
    // The functions, opened on the first call from any thread. The program
    // can't go on without them: when the module can't be opened, the process
    // ends with the reason.
    static const Functions &functions();
    // Opens the module from this file instead (a test's missing module);
    // only before the first functions().
    static void setFile(const QString &path);
};
