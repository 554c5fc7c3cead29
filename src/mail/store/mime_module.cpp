/*
 * Opens the mail module only when a message is first read or written, and forwards the program's
 * message functions into it. One function-local ProcessLibrary holds the module's file name and
 * the load callback. load resolves the single exported entry, calls it and copies the table of
 * function pointers it returns. functions() asks that library for the table and ends the process
 * when it can't be had. Each free function below calls one pointer of that table. file() and
 * setFile() act on the same object.
 */
#include "mime_module.h"

#include "library_functions.h"
#include "module_file.h"

#include <QFileInfo>
#include <QtGlobal>

namespace {

QString load(const QString &fileName, MimeModule::Functions &functions)
{
    LibraryFunctions module(fileName, QStringLiteral("The mail module"));
    const MimeModule::Functions *(*handOver)() = nullptr;
    // handOver is called only after ok() reports success; otherwise the library's reason is the
    // result.
    module.resolve(MimeModule::kEntry, handOver);
    if (!module.ok())
        return module.error();
    // The table is copied by value, and an empty string tells the caller that loading succeeded.
    functions = *handOver();
    return {};
}

ProcessLibrary<MimeModule::Functions> &mimeModule()
{
    // A function-local static, so it is built on the first call, and C++ makes that initialization
    // thread-safe.
    static ProcessLibrary<MimeModule::Functions> module(
        ModuleFile(QStringLiteral(TOVMAIL_MIME_MODULE_NAME), QStringLiteral(TOVMAIL_MIME_MODULE_BUILT)), &load);
    return module;
}

} // namespace

QString MimeModule::file()
{
    return mimeModule().fileName();
}

bool MimeModule::isInstalled(QString *error)
{
    const QString path = file();
    // Only checks that the file exists: a file that is present but can't be opened is reported
    // later by functions().
    if (QFileInfo::exists(path))
        return true;
    if (error)
        *error = QStringLiteral("The mail module %1 is missing: install TOVmail again.").arg(path);
    return false;
}

const MimeModule::Functions &MimeModule::functions()
{
    QString error;
    const Functions *loaded = mimeModule().get(&error);
    // No message can be read or written without it; going on would take
    // every message for an empty one.
    if (!loaded)
        qFatal("%s", qPrintable(error));
    return *loaded;
}

void MimeModule::setFile(const QString &path)
{
    mimeModule().setFileName(path);
}

// The program's side of mail_address.h and message_headers.h.

std::optional<MailAddress> ParseMailAddress(const QString &text)
{
    return MimeModule::functions().parseMailAddress(text);
}

QString MailAddressDisplayName(const QString &text)
{
    return MimeModule::functions().mailAddressDisplayName(text);
}

MessageHeaders ReadMessageHeaders(QByteArrayView message, bool withBody)
{
    return MimeModule::functions().readMessageHeaders(message, withBody);
}

QByteArray ComposeTextMessage(const TextMessage &message)
{
    return MimeModule::functions().composeTextMessage(message);
}

QByteArray ComposeDeliveryReport(const DeliveryReport &report)
{
    return MimeModule::functions().composeDeliveryReport(report);
}

MailView ReadMailView(QByteArrayView message)
{
    return MimeModule::functions().readMailView(message);
}
