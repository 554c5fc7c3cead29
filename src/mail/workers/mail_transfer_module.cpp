/*
 * One ProgramModule for the transfer module, built on the first call and shared by every later
 * caller.
 */
#include "mail_transfer_module.h"

#include "program_module.h"

ProgramModule &MailTransferModule::module()
{
    static ProgramModule module(QStringLiteral("tovmail_transfer.so"), QStringLiteral(TOVMAIL_MAIL_TRANSFER_MODULE_IID),
                                QStringLiteral("The mail transfer module"));
    return module;
}
