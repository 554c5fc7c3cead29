#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One message of the caller's internet mailbox, as the server lists it.
struct MailListEntry
{
    int number = 0;  // its number in the mailbox, from 1
    QString from;    // the From header as the message reader formats it
    QString subject;
    QDateTime date;  // invalid when the message has none
    qint64 size = 0; // as the internet POP3 server reports it
};

// One row of the client's mail selection list: values 0 to 4 as the list
// shows them.
struct MailListItem
{
    QString number;
    QString sender;
    QString subject;
    QString size;
    QString action; // "0" ignore, "1" read, "2" delete
};

// What the server does with one listed message.
struct MailAction
{
    int number = 0;
    int action = 0;
};

inline constexpr int kMailActionIgnore = 0;
inline constexpr int kMailActionRead = 1;
inline constexpr int kMailActionDelete = 2;

enum class ListFileStatus : quint8 {
    Loaded,
    Unreadable,   // missing or not readable
    VersionError, // first block without a "ve:" of 1 or more
};

struct MailListLoad
{
    ListFileStatus status = ListFileStatus::Unreadable;
    QList<MailListItem> rows;
};

struct ActionListLoad
{
    ListFileStatus status = ListFileStatus::Unreadable;
    QList<MailAction> actions;
};

// The two list work files: the mail list "work/mlist.dat" (server to client)
// and the mail action list "work/mact.dat" (client to server). Key:value
// lines in blocks ended by "__:", UTF-16 little-endian with a byte-order mark,
// every line ended by CR LF; the first block carries the format version.
namespace MailListFiles {

inline constexpr const char *kMailListFileName = "mlist.dat";
inline constexpr const char *kMailListPackageName = "mlist.pac";
inline constexpr const char *kActionListFileName = "mact.dat";
inline constexpr const char *kActionListPackageName = "mact.pac";

// "dd mmm yyyy hh:mm:ss" with English month names; a message without a date
// lists day 0 of the date count, 30 Dec 1899 00:00:00.
QString mailListDate(const QDateTime &date);

QStringList mailListLines(const QList<MailListEntry> &entries);
// The action of each row in row order, "mn:" being the row's position from 1.
// markDelete tells whether any row says delete.
QStringList actionListLines(const QList<MailListItem> &rows, bool *markDelete = nullptr);

// Reads the mail list into selection rows (sender by its display name, size
// as a number, action "0").
MailListLoad readMailList(const QString &path);
// Reads the action list; a missing "mn:" or "ma:" counts as 0.
ActionListLoad readActionList(const QString &path);

// The file bytes of lines: byte-order mark, then each line + CR LF in UTF-16LE.
QByteArray utf16FileBytes(const QStringList &lines);
bool saveUtf16Lines(const QString &path, const QStringList &lines, QString *errorText = nullptr);
// The lines of a UTF-16LE file; a byte-order mark is skipped, CR LF, LF and CR
// each end a line. nullopt with the reason when it can't be read.
std::optional<QStringList> loadUtf16Lines(const QString &path, QString *errorText = nullptr);

} // namespace MailListFiles
