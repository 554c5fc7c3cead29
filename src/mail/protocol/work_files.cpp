/*
 * Implements the client's work-file steps on top of the session record. The login step recounts
 * the outbox and writes the login file, the mail-list step reads the received list and may queue
 * an error answer and a disconnect, and the action step writes the rows back. Each step also
 * changes the session record, and every path resolves under the application folder.
 */
#include "work_files.h"

#include "access_list.h"
#include "hf_session.h"
#include "login_file.h"
#include "message_counts.h"
#include "modem_link.h"
#include "protocol_answers.h"
#include "settings.h"

#include <QDir>

WorkFiles::WorkFiles(const QString &appDir, ModemLink &link, HfSession &hf, ProtocolAnswers &answers, const Settings &settings,
                     MessageCounts &counts)
    : m_appDir(appDir)
    , m_link(link)
    , m_hf(hf)
    , m_answers(answers)
    , m_settings(settings)
    , m_counts(counts)
{
}

QString WorkFiles::workPath(const QString &name) const
{
    return QDir(m_appDir).filePath(QLatin1String(kWorkFolder) + QLatin1Char('/') + name);
}

bool WorkFiles::SaveLoginData(const QString &fileName, bool conTest, QString *errorText)
{
    // The fresh count has to be in the session before fromSettings runs, because it reads
    // con.intMsgNewOut, so the counts are updated first.
    m_counts.UpdateMsgOutList();
    const TConData &con = m_hf.con();
    m_hf.setMsgNewOut(m_counts.intAllMsgOutCnt());
    const QByteArray upw = AccessList::GetCallPwFromFile(
        con.strHisCallOnly, QDir(m_appDir).filePath(QLatin1String(AccessList::kAccessServerFileName)));
    const LoginFileContent content = LoginFile::fromSettings(*m_settings.snapshot(), m_hf.mailOrder(),
                                                             conTest, con.intMsgNewOut, upw);
    // The session takes the package mode from the file content, so the record and the file agree,
    // even when the write below fails.
    m_hf.setPackageMode(content.bdm);
    return LoginFile::write(fileName, content, errorText);
}

bool WorkFiles::LoadMailList(QList<MailListItem> &rows)
{
    rows.clear();
    MailListLoad list = MailListFiles::readMailList(workPath(QLatin1String(MailListFiles::kMailListFileName)));
    // A version error does not return here: it falls through to the status check and returns false
    // with the rows left empty.
    if (list.status == ListFileStatus::VersionError) {
        m_answers.AddKdxAnsErr(kMailListVersionError, true);
        m_link.AddKdxDiscAtEnd();
    }
    if (list.status != ListFileStatus::Loaded)
        return false;
    rows = std::move(list.rows);
    return true;
}

bool WorkFiles::SaveMailActions(const QList<MailListItem> &rows, QString *errorText)
{
    bool markDelete = false;
    const QStringList lines = MailListFiles::actionListLines(rows, &markDelete);
    m_hf.setMarkDelete(markDelete);
    return MailListFiles::saveUtf16Lines(workPath(QLatin1String(MailListFiles::kActionListFileName)), lines,
                                         errorText);
}
