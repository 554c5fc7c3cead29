#pragma once

#include "clock.h"
#include "message_digest.h"
#include "message_identity.h"
#include "message_file_names.h"
#include "hf_session.h"
#include "zip_archive.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

class OutgoingIds;
class ProgramLog;
class ReceivedMessages;
class Settings;
class UserNotices;

// Pack modes: whether a file travels zipped, coded with the session key,
// both or neither. Mail packages use the session's bytBinDefMode (1 or 3),
// work files always travel in mode 2.
enum TPackMode : quint8 {
    pmPlain = 0,   // plain copy
    pmComp = 1,    // zipped ("COMP_ON")
    pmCode = 2,    // coded with the session key
    pmCompCode = 3 // zipped, then the zip coded ("ALL_ON")
};

// What a receiver asks of the messages of a mail package, and what came of
// them. Each message entry is read through once (never held whole) for its
// size when a limit is asked and, unless its entry's comment names its id,
// for its unique-id (PackageIdentities: the id its sender gave it, else the
// id of its content and its rank among the unnamed ones). An entry named by
// its comment, with no limit asked, is not read back (its size then stays 0).
struct MailUnpack
{
    // Asked: a message whose content is larger is not stored; 0: none is
    // refused for its size.
    qint64 maxMessageBytes = 0;
    // Asked: the client's memory of what came before. A message it holds
    // already is not stored again, and the rest go in place as one batch
    // (see ReceivedMessages). Null: every message is stored.
    ReceivedMessages *received = nullptr;

    struct Entry
    {
        QString entryName;  // as the package names it
        QString storedName; // the name in the folder, when stored
        MessageScan scan;   // id: as the package names it; head: only for an oversized one
        QByteArray digest;  // of its content (MessageDigest), when it was read
    };
    QList<Entry> stored;    // storedName set
    QList<Entry> known;     // held already, or named twice in this package
    QList<Entry> oversized; // over maxMessageBytes, not stored
};

// The beginning of an oversized message kept for the reply about it: its
// envelope and header.
inline constexpr qsizetype kMessageHeadBytes = 64 * 1024;

// Packs what two stations exchange as a file: all message files of a folder
// into one zip package, or one work file; and unpacks what arrived. An
// intermediate file (the package or target name + "$") lies between the zip
// and the coding step. The session key is the session's int64Hash, read at
// each call; the message counts go to the session record (HfSession). Main
// thread.
//
// A package comes from a peer. A mail package is unpacked all or nothing:
// its message entries are written to hidden temporary files first and only
// then put in place under fresh numbers, so a failure on the way (a full
// disk, a damaged entry) leaves nothing of the package in the folder, and a
// reader never sees a message of a package that then fails. Entries that
// are no message (any other name) are refused with a log line. A package
// over the entry or size limits is refused before anything of it is written.
class MailPackages
{
public:
    // The mail packages in the work folder: server to client, client to server.
    static constexpr const char *kMailToClientPackage = "mtc.pac";
    static constexpr const char *kMailToServerPackage = "mts.pac";
    static constexpr const char *kIntermediateSuffix = "$";
    static constexpr const char *kWrongModeText = "Mail package are always compressed!\n\rCOMP_ON or ALL_ON are valid!";

    MailPackages(HfSession &hf, ProgramLog &log, const Settings &settings, UserNotices &notices,
                 const Clock &clock = Clock::system());

    // The entry names of the last mail package packed, in archive order:
    // the messages sent with it, until each is settled.
    const QStringList &lastPackageNames() const { return strlLastMailPac; }
    // The ids the last package names its messages by (entry comments), by name.
    const QHash<QString, QByteArray> &lastPackageIds() const { return m_lastIds; }
    // A message of the last package is settled: the peer answers for it.
    void settleSent(const QString &name) { strlLastMailPac.removeAll(name); }
    // All messages of the last package are settled: their names, in archive
    // order, and none is left.
    QStringList takeSent() { return std::exchange(strlLastMailPac, {}); }

    // Zips all ".msg" files of folder into package (mode 1, or 3: coded too);
    // sets the last package's names and the session's intMsgNewOut. A wrong mode only shows
    // the error box. true when the package lies there; otherwise nothing of
    // it does and errorText holds the system's reason (no local path: it may
    // go to the peer). entryIds: the id of a message by its file name, named
    // in its entry's comment (MessageDigest::entryComment); senderIds: gives
    // the messages packed the ids of the sending station: a message whose
    // new id can't be recorded waits for a later package, and nothing is
    // packed when none has an id or the record can't be read.
    bool CompMailToPackage(const QString &folder, const QString &package, quint8 mode, QString *errorText = nullptr,
                           const QHash<QString, QByteArray> &entryIds = {}, OutgoingIds *senderIds = nullptr);
    // Unpacks package into folder, each message entry under its prefix + the
    // first free number; counts the session's intMsgNewIn. Mode 1 deletes the
    // package afterwards, mode 3 keeps it. true only when every message entry
    // is stored; otherwise none is, and errorText holds the reason (the
    // system's own words, no local path: it may go to the peer). With mail,
    // the messages are taken as it asks (see MailUnpack), intMsgNewIn counts
    // those stored and those held already, and mail tells what came.
    bool DecompPackageToMail(const QString &package, const QString &folder, quint8 mode,
                             QString *errorText = nullptr, MailUnpack *mail = nullptr);
    // Packs one file. Modes 0 and 2 delete the source afterwards. true when
    // the target lies there; otherwise errorText holds the system's reason.
    bool CompFile(const QString &source, const QString &target, quint8 mode, QString *errorText = nullptr);
    // Unpacks one file. Modes 1 and 3 unpack every entry under its own name
    // into target's folder.
    void DecompFile(const QString &source, const QString &target, quint8 mode);

    const ZipLimits &limits() const { return m_limits; }
    void setLimits(const ZipLimits &limits) { m_limits = limits; }

    // How one entry's bytes reach its file; ZipReader::extract unless set
    // (tests put a failing disk here).
    using EntryExtractor = std::function<bool(const ZipReader &reader, qint64 index, QIODevice &out, QString *errorText)>;
    void setEntryExtractor(EntryExtractor extractor) { m_extract = std::move(extractor); }

    // Refused entries named one by one in the log; the rest are counted.
    static constexpr int kRefusedNamesLogged = 10;

private:
    friend struct MailPackagesProbe; // tests set up what an earlier package left

    enum class Unpacked : quint8 { Files, Messages };
    // An entry written to its temporary file, not yet in place.
    struct StagedEntry
    {
        QString temporary;
        QString leaf;
        MessageFileKind kind = MessageFileKind::None;
        qsizetype scanned = -1; // its entry in MailUnpack::stored
    };

    // Leaves out of files those ids gives no id (a new one that couldn't be
    // recorded, for reason; one gone): they wait for a later package, logged.
    // true when that leaves none (then nothing is packed).
    bool leaveOutUnnamed(QStringList &files, const QHash<QString, QByteArray> &ids, const QString &reason);
    quint64 sessionKey() const { return quint64(m_hf.con().int64Hash); }
    // Writes the zip of files to intermediate; the entry names, or nullopt
    // with the reason.
    std::optional<QStringList> zipTo(const QStringList &files, const QString &intermediate, QString *errorText,
                                     const QHash<QString, QByteArray> &entryIds = {}) const;
    // Codes source into target under the session key; a missing source shows
    // the coder's error box, any other failure is logged and its system
    // reason given in systemError.
    bool codeWithSessionKey(const QString &source, const QString &target, QString *systemError = nullptr);
    bool copyPlain(const QString &source, const QString &target, QString *systemError = nullptr);
    // Unpacks the entries of archive into folder, all or none; the number of
    // entries stored, or nullopt with the reason. Messages get fresh numbers.
    std::optional<qint64> unpack(const QString &archive, const QString &folder, Unpacked kind, QString *errorText,
                                 MailUnpack *mail = nullptr);
    // Reads a staged message through and sorts it as mail asks: true when it
    // is to be stored; false when it is not (its temporary is gone then), or
    // with *errorText set when it can't be read. commentId: the id its entry
    // names; identities: of the package's entries so far.
    bool takeScanned(const StagedEntry &entry, const QString &entryName, const QByteArray &commentId,
                     PackageIdentities &identities, MailUnpack &mail, QString *errorText);
    // Writes one entry to a temporary file of the folder; its path, or empty
    // with the reason. toBeSynced: its writing out starts at once.
    QString stageEntry(const ZipReader &reader, qint64 index, const QString &folder, const QString &leaf,
                       bool toBeSynced, QString *errorText) const;
    // Puts the staged entries in place (*names: their names there, in order);
    // on a failure takes back those already placed and removes the rest.
    bool placeEntries(const QList<StagedEntry> &staged, const QString &folder, QStringList *names,
                      QString *errorText) const;
    void logRefusedEntry(const QString &entryName, int refusedSoFar);
    // The debug copy: intermediate + "-" + time stamp + " " + the peer's call.
    void saveDebugCopy(const QString &intermediate) const;
    bool debugCopiesOn() const;

    HfSession &m_hf;
    QStringList strlLastMailPac;
    QHash<QString, QByteArray> m_lastIds;
    ProgramLog &m_log;
    const Settings &m_settings;
    UserNotices &m_notices;
    const Clock &m_clock;
    ZipLimits m_limits;
    EntryExtractor m_extract;
};
