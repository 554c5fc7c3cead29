#pragma once

#include "mail_list_files.h"

#include <QList>
#include <QString>

class HfSession;
class MessageCounts;
class ModemLink;
class ProtocolAnswers;
class Settings;

// The work-file steps of the protocol: the client's login file, the mail
// list it receives and the action list it sends back. Reads the session
// record and the mail order of the link; main thread.
class WorkFiles
{
public:
    static constexpr const char *kWorkFolder = "work";
    static constexpr qint32 kMailListVersionError = 9060;

    WorkFiles(const QString &appDir, ModemLink &link, HfSession &hf, ProtocolAnswers &answers, const Settings &settings,
              MessageCounts &counts);

    // appDir/work/name
    QString workPath(const QString &name) const;

    // Client, step psLogin: recounts the outbox, sets the session's
    // intMsgNewOut to that count and its bytBinDefMode to the package mode (3 with data
    // encryption, else 1), and writes the login file (owner only). conTest:
    // the connection-test button is down. false with the reason when the file
    // can't be written.
    bool SaveLoginData(const QString &fileName, bool conTest, QString *errorText = nullptr);

    // Client, after the mail list arrived: the selection rows from
    // work/mlist.dat. A list without a version of 1 or more sends error 9060
    // to the peer and asks for a disconnect after the queued data. false, with
    // no rows, when the list can't be used.
    bool LoadMailList(QList<MailListItem> &rows);
    // Client, step psMLTC4: writes work/mact.dat from the rows and sets
    // the session's bolMarkDelete when a row says delete.
    bool SaveMailActions(const QList<MailListItem> &rows, QString *errorText = nullptr);

private:
    QString m_appDir;
    ModemLink &m_link;
    HfSession &m_hf;
    ProtocolAnswers &m_answers;
    const Settings &m_settings;
    MessageCounts &m_counts;
};
