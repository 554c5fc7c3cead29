#pragma once

#include "file_identity.h"
#include "message_file_names.h"
#include "message_journal.h"
#include "whole_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

// The four message folders below the program folder.
enum class MailFolder : quint8 {
    MailsIn,  // client: arrived over HF, for the user's e-mail program (POP3)
    MailsOut, // client: from the user's e-mail program (SMTP), for the HF link
    MailcIn,  // server: fetched from the caller's internet mailbox
    MailcOut, // server: the caller's outgoing mail, for the caller's SMTP server
};

struct MessageTotals
{
    int count = 0;
    qint64 size = 0; // bytes of the stored files (coded sizes for containers)
};

// The message files of the program: where they lie, how they are written and
// read. Holds no state but the program folder, so every thread (the local
// servers' connections, the workers, the main thread) may use one store.
//
// Writers never show a half-written message: a file is written under a
// temporary name that no "*.msg" listing sees and then renamed into place;
// a numbered name is taken by a rename that never replaces, so two writers
// never share a number.
class MessageStore
{
public:
    // The status mail of the internet reader: a plain message by its prefix.
    static constexpr const char *kStatusMailName = "mail_STA.msg";
    // The temporary files of the journals of earlier versions (this one's
    // are WholeFile's); one that outlived its process (killed while
    // writing) matches this mask.
    static constexpr const char *kTemporaryMask = ".msgstore-*.tmp";
    static constexpr const char *kJournalSuffix = ".jnl";

    // appDir is the program folder (strAppDir).
    explicit MessageStore(const QString &appDir);

    static QString folderName(MailFolder folder); // "mailsin", "mailsout", "mailcin", "mailcout"
    QString folderPath(MailFolder folder) const;  // ends with "/"
    // The path of a message file given by its bare name; empty when the name
    // would lead out of the folder (see isLeafFileName).
    QString messagePath(MailFolder folder, QStringView name) const;

    // The packed container of an outgoing message: envelope + message under a
    // fresh key.
    static QByteArray outgoingContainer(const QByteArray &sender, const QList<QByteArray> &envelopeRecipients,
                                        const QList<QByteArray> &ccAddresses, const QByteArray &account,
                                        QByteArrayView message);
    // Outgoing message of the local SMTP server: envelope + message, packed
    // under a fresh key, stored as "pmail" + first free number in mailsout.
    // The name stored, or nullopt with the reason.
    std::optional<QString> storeOutgoingMessage(const QByteArray &sender, const QList<QByteArray> &envelopeRecipients,
                                                const QList<QByteArray> &ccAddresses, const QByteArray &account,
                                                QByteArrayView message, QString *errorText = nullptr) const;
    // The folder of the journals of the local SMTP server: a file per
    // message being handed in, none of them mail yet. "smtpin", or mailsout
    // itself (hidden names there) where smtpin lies on another file system:
    // a finished journal always moves into mailsout by a rename.
    QString journalFolder() const; // ends with "/"
    QString smtpinFolder() const;  // ends with "/"
    // The journals lying in smtpin and in mailsout.
    QStringList listJournalFiles() const;
    // A fresh file there for a journal, made beforehand (on any thread) so
    // that taking a message creates no file: its descriptor and path, or
    // nullopt with the reason. Removed by the journal that takes it unless
    // placed, or by discardJournalFile().
    struct JournalFile
    {
        int fd = -1;
        QString temporaryPath;
    };
    std::optional<JournalFile> createJournalFile(QString *errorText = nullptr) const;
    static void discardJournalFile(const JournalFile &file);
    // A message handed in by the e-mail program, written as it arrives as
    // its packed container (envelope records: ">fm:" from the message's From
    // header, every RCPT TO as BuildOutgoingContent writes it):
    // the message with MessageJournal::append(), then finished, synced and
    // placed in mailsout; in the file given, or in a new one. nullptr with
    // the reason.
    std::unique_ptr<MessageJournal> beginJournal(const QList<QByteArray> &envelopeRecipients,
                                                 const QByteArray &account, QString *errorText = nullptr,
                                                 std::optional<JournalFile> file = std::nullopt) const;
    // The message of an outgoing container, without its envelope; nullopt
    // when it can't be read.
    static std::optional<QByteArray> outgoingMessageOf(const QString &path);

    // The way an earlier version of the program kept a message handed in,
    // until it was packed: a journal file in mailsout that no "*.msg" listing
    // sees, holding the envelope records (">fm:" empty, every RCPT TO in a
    // ">to:" record) and the message, complete once named. The start packs
    // what it finds. Written here as that version did (for tests): its path,
    // or nullopt with the reason.
    std::optional<QString> storeJournal(const QList<QByteArray> &envelopeRecipients, const QByteArray &account,
                                        QByteArrayView message, QString *errorText = nullptr) const;
    // The journals an earlier version left in mailsout, oldest first.
    QStringList listJournals() const;
    // The packed container of a journal's message takes the journal's place
    // by one rename, once it is synced (unless synced is false): a journal
    // file holds either its message as it came or its container, never both
    // at once, so that a restart packs it or places it, and never twice.
    bool replaceJournalWithContainer(const QString &journal, QByteArrayView container, bool synced,
                                     QString *errorText = nullptr) const;
    // A journal that holds its container takes the first free "pmail" name
    // in mailsout: the name, or nullopt with the reason. The name is durable
    // once mailsout is synced. A journal on another file system is first
    // copied into mailsout (synced, under a hidden name tied to its own) and
    // then removed, so a crash on the way leaves the message there once.
    std::optional<QString> placeJournalContainer(const QString &journal, QString *errorText = nullptr) const;
    // Whether the bytes of a journal are a complete container (a journal
    // begins with its ">ve:" record instead).
    static bool holdsContainer(const QByteArray &journalBytes);

    // Message number `number` of the caller's internet mailbox, packed under a
    // fresh key as mailcin/pmail<number>.msg, created new or replaced.
    bool storeFetchedMessage(int number, QByteArrayView message, QString *errorText = nullptr) const;
    static QString fetchedMessageName(int number); // "pmail<number>.msg"
    // The file bytes as they are under prefix + first free number + ".msg",
    // on disk before it returns. nullopt with the reason; nothing stored then.
    std::optional<QString> storeNumbered(MailFolder folder, MessageFileKind kind, QByteArrayView fileBytes,
                                         QString *errorText = nullptr) const;
    // The file bytes as they are under a bare name, created new or replaced,
    // on disk before it returns. false with the reason (a full disk: "No
    // space left on device"); an old file of the name is then as it was.
    // NotDurable (with the reason) when only the folder's sync failed.
    WholeFile::Outcome storeNamed(MailFolder folder, QStringView name, QByteArrayView fileBytes,
                                  QString *errorText = nullptr) const;

    // Loads a message file and decodes it by its name: the message (for an
    // outgoing one with its envelope in front), empty for a name of no kind,
    // nullopt with the reason when the file can't be read or decoded.
    static std::optional<QByteArray> readMessageFile(const QString &path, QString *errorText = nullptr);
    // The same for a file listed before, when it still is that file.
    static std::optional<QByteArray> readListedFile(const QString &path, const FileIdentity &listed,
                                                    QString *errorText = nullptr);
    // The same for a file opened already, read from where it stands; name is
    // its file name, which tells the kind. For a reader that must read the
    // very files it was given, whatever lies at their names by then.
    static std::optional<QByteArray> readMessageFile(QFile &file, QStringView name, QString *errorText = nullptr);

    // Full paths of the "*.msg" files of the folder, by name.
    QStringList listMessageFiles(MailFolder folder) const;
    // The same for a folder given by its path.
    static QStringList listMessageFilesIn(const QString &folder);
    MessageTotals countMessages(MailFolder folder) const;

    // Deletes one message file given by its bare name; false for a name that
    // would leave the folder or a file that is still there afterwards.
    bool deleteMessage(MailFolder folder, QStringView name) const;
    // Deletes the file at path when it still is the file listed: a file gone
    // since, or another that has taken its name, is left alone (and is no
    // failure). false when the listed file is still there afterwards.
    static bool deleteListedFile(const QString &path, const FileIdentity &listed);
    // Deletes every "*.msg" file of the folder.
    void deleteAllMessages(MailFolder folder) const;

private:
    // Writes the bytes to a fresh temporary file in the folder; its path, or
    // empty with the reason.
    QString writeTemporary(const QString &folder, QByteArrayView fileBytes, QString *errorText) const;
    // The journal copied into mailsout and then removed: the copy's path.
    std::optional<QString> copyIntoOutbox(const QString &journal, QString *errorText) const;
    // A copy in mailsout whose journal is still in smtpin (a crash came
    // between the two): the journal goes. false with the reason.
    bool dropCopiedJournal(const QString &file, QString *errorText) const;
    // Unlinks the file, durably; one already gone is no failure.
    static bool removeDurably(const QString &file, QString *errorText);

    QString m_appDir;
};
