/*
 * Builds and opens the packages exchanged with a peer station. A mail package is a folder's
 * message files zipped into one archive and, by mode, coded with the session key; single files are
 * zipped, coded or both. Each public method works through an intermediate file named after the
 * package plus kIntermediateSuffix, and deletes it before and after use. Unpacking goes entry by
 * entry through a ZipReader opened with m_limits. Each entry is written to a temporary in the
 * target folder and then renamed: messages take a free numbered name, and other files replace an
 * existing one. Outcomes go to the program log and the connection data's counts, not to return
 * values.
 */
#include "mail_packages.h"

#include "ansi_codec.h"
#include "file_utils.h"
#include "hex_forms.h"
#include "keystream_coder.h"
#include "message_file_names.h"
#include "message_store.h"
#include "private_files.h"
#include "program_log.h"
#include "settings.h"
#include "text_utils.h"
#include "user_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Only the two zip modes pass, so a code-only or plain mode is refused with an error box.
bool isValidMailPackageMode(quint8 mode)
{
    return mode == pmComp || mode == pmCompCode;
}

bool isZipMode(quint8 mode)
{
    return mode == pmComp || mode == pmCompCode;
}

// pmCode and pmCompCode both pass the file through the session-key coder.
bool isCodeMode(quint8 mode)
{
    return mode == pmCode || mode == pmCompCode;
}

QString intermediateOf(const QString &path)
{
    return path + QLatin1String(MailPackages::kIntermediateSuffix);
}

// Lets unpackEntry join folder and leaf by plain concatenation: "in" and "in/" both give "in/".
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The peer's call as part of a file name: it may hold "/" (portable calls)
// and comes over the air, so nothing in it may name a folder.
QString callForFileName(const QByteArray &call)
{
    QString text = AnsiCodec::toUnicode(call);
    for (QChar &c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    return text;
}

} // namespace

MailPackages::MailPackages(TConData &conData, ProgramLog &log, const Settings &settings, UserNotices &notices,
                           const Clock &clock)
    : m_conData(conData)
    , m_log(log)
    , m_settings(settings)
    , m_notices(notices)
    , m_clock(clock)
{
}

bool MailPackages::debugCopiesOn() const
{
    return m_settings.bolDebugMsgOn();
}

// The copy is named: intermediate, '-', the time stamp, a space, then the sanitized peer call.
// Each run with debugging on therefore keeps its own copy beside the package.
void MailPackages::saveDebugCopy(const QString &intermediate) const
{
    const QString copy = intermediate + QLatin1Char('-') + GetTimeStampStr(m_clock) + QLatin1Char(' ')
                         + callForFileName(m_conData.strHisCallPath);
    PrivateFiles::copyFile(intermediate, copy);
}

// Returns the leaf names of the packed files in input order, and only once the archive is on disk.
// On failure errorText holds the reason and no name list is returned.
std::optional<QStringList> MailPackages::zipTo(const QStringList &files, const QString &intermediate,
                                               QString *errorText) const
{
    const std::optional<QByteArray> archive = ZipArchive::build(files, errorText);
    if (!archive || !PrivateFiles::writeFile(intermediate, *archive, errorText))
        return std::nullopt;
    QStringList names;
    for (const QString &file : files)
        names.append(QFileInfo(file).fileName());
    return names;
}

// A missing input is shown to the user in an error box; any other failure is only logged. Both
// cases return false, and the callers here do not check it.
bool MailPackages::codeWithSessionKey(const QString &source, const QString &target)
{
    QString reason;
    if (PrivateFiles::codeFile(source, target, sessionKey(), &reason))
        return true;
    if (reason == QLatin1String(kCipherInputMissingText))
        m_notices.ShowErrorBox(reason);
    else
        m_log.AddLogError(reason);
    return false;
}

bool MailPackages::copyPlain(const QString &source, const QString &target)
{
    QString reason;
    if (PrivateFiles::copyFile(source, target, &reason))
        return true;
    // A missing source copies nothing, silently.
    if (!reason.isEmpty())
        m_log.AddLogError(reason);
    return false;
}

void MailPackages::CompMailToPackage(const QString &folder, const QString &package, quint8 mode)
{
    if (!isValidMailPackageMode(mode)) {
        m_notices.ShowErrorBox(QString::fromLatin1(kWrongModeText));
        return;
    }
    const QString intermediate = intermediateOf(package);
    // Whatever lies there from an earlier run must never go out in place of
    // this package.
    DeleteFileIfExists(intermediate);
    DeleteFileIfExists(package);

    QString reason;
    const std::optional<QStringList> names = zipTo(MessageStore::listMessageFilesIn(folder), intermediate, &reason);
    if (names) {
        // Only leaf names are recorded, e.g. ".../mailsout/0001.msg" becomes "0001.msg".
        strlLastMailPac = *names;
        m_conData.intMsgNewOut = qint32(names->size());
        m_log.AddLogOk(QStringLiteral("%1 message(s) compiled...").arg(names->size()));
    } else {
        // Nothing was packed: no message may later be deleted as sent.
        strlLastMailPac.clear();
        m_conData.intMsgNewOut = 0;
        m_log.AddLogError(QStringLiteral("Packadge compiled error: ") + reason);
    }

    // The copy is taken before coding, so it holds the readable zip. It is saved only when at
    // least one message went in.
    if (m_conData.intMsgNewOut > 0 && debugCopiesOn())
        saveDebugCopy(intermediate);

    // In pmCompCode the coder writes the package from the intermediate. In pmComp the intermediate
    // is moved into place, and only if zipping produced one, so a failed zip leaves no package.
    if (mode == pmCompCode)
        codeWithSessionKey(intermediate, package);
    else if (QFileInfo::exists(intermediate) && !PrivateFiles::replaceWith(intermediate, package, &reason))
        m_log.AddLogError(reason);
    DeleteFileIfExists(intermediate);
}

void MailPackages::DecompPackageToMail(const QString &package, const QString &folder, quint8 mode)
{
    if (!isValidMailPackageMode(mode)) {
        m_notices.ShowErrorBox(QString::fromLatin1(kWrongModeText));
        return;
    }
    QString intermediate = package;
    if (mode == pmCompCode) {
        intermediate = intermediateOf(package);
        DeleteFileIfExists(intermediate);
        codeWithSessionKey(package, intermediate);
    }
    // For a coded package this copy is of the decoded archive.
    if (debugCopiesOn() && QFileInfo::exists(intermediate))
        saveDebugCopy(intermediate);

    m_conData.intMsgNewIn = 0;
    int messages = 0;
    QString reason;
    const std::optional<qint64> entries = unpack(intermediate, folder, Unpacked::Messages, &messages, &reason);
    // After a failure partway through, this holds the messages already stored before it.
    m_conData.intMsgNewIn = messages;
    if (entries)
        m_log.AddLogOk(QStringLiteral("%1 message(s) decompiled...").arg(*entries));
    else
        m_log.AddLogError(QStringLiteral("Packadge decompiled error: ") + reason);

    DeleteFileIfExists(intermediate);
}

void MailPackages::CompFile(const QString &source, const QString &target, quint8 mode)
{
    // Modes run up to pmCompCode; anything above is logged and no file is touched.
    if (mode > pmCompCode) {
        m_log.AddLogError(QStringLiteral("File compiled error: unknown pack mode %1").arg(mode));
        return;
    }
    DeleteFileIfExists(target);
    QString intermediate = source;
    // The steps compose by mode. pmCompCode zips source to target+suffix, then codes that into
    // target. pmCode codes source straight to target.
    if (isZipMode(mode)) {
        intermediate = intermediateOf(target);
        DeleteFileIfExists(intermediate);
        QString reason;
        if (zipTo({source}, intermediate, &reason))
            m_log.AddLogOk(QStringLiteral("File compiled..."));
        else
            m_log.AddLogError(QStringLiteral("File compiled error: ") + reason);
    }
    if (isCodeMode(mode))
        codeWithSessionKey(intermediate, target);
    else
        copyPlain(intermediate, target);
    DeleteFileIfExists(intermediate);
}

void MailPackages::DecompFile(const QString &source, const QString &target, quint8 mode)
{
    if (mode > pmCompCode) {
        m_log.AddLogError(QStringLiteral("File decompiled error: unknown pack mode %1").arg(mode));
        return;
    }
    QString intermediate = source;
    // Runs in the reverse order of CompFile: decode first, then unzip.
    if (isCodeMode(mode)) {
        intermediate = intermediateOf(source);
        DeleteFileIfExists(intermediate);
        codeWithSessionKey(source, intermediate);
    }
    if (!isZipMode(mode)) {
        // An older file of that name must not be read as this one.
        DeleteFileIfExists(target);
        copyPlain(intermediate, target);
        DeleteFileIfExists(intermediate);
        return;
    }
    QString reason;
    // Zipped entries land in the target's folder under their own leaf names, not under the
    // target's name.
    const std::optional<qint64> entries =
        unpack(intermediate, QFileInfo(target).absolutePath(), Unpacked::Files, nullptr, &reason);
    if (entries)
        m_log.AddLogOk(QStringLiteral("%1 file(s) decompiled...").arg(*entries));
    else
        m_log.AddLogError(QStringLiteral("File decompiled error: ") + reason);
    DeleteFileIfExists(intermediate);
}

// Returns the number of entries in the archive, including ones refused for an empty leaf. It stops
// at the first entry that fails, and entries written before it stay in place. messageCount may be
// null only with Unpacked::Files, since only message files reach its increment.
std::optional<qint64> MailPackages::unpack(const QString &archive, const QString &folder, Unpacked kind,
                                           int *messageCount, QString *errorText)
{
    ZipReader reader;
    if (!reader.open(archive, m_limits, errorText))
        return std::nullopt;
    const QString dir = withSlash(folder);
    for (qint64 i = 0; i < reader.count(); ++i) {
        if (!unpackEntry(reader, i, dir, kind, messageCount, errorText))
            return std::nullopt;
    }
    return reader.count();
}

bool MailPackages::unpackEntry(const ZipReader &reader, qint64 index, const QString &folder, Unpacked kind,
                               int *messageCount, QString *errorText)
{
    const QString entryName = reader.entryName(index);
    const QString leaf = ZipArchive::entryLeafName(entryName);
    // An entry whose name yields no leaf is skipped, with its name logged in escaped form. The
    // rest of the archive is still unpacked.
    if (leaf.isEmpty()) {
        m_log.AddLogError(QStringLiteral("Package entry refused: ") + EscapeNonPrintable(entryName, false));
        return true;
    }
    // The temporary is created in the target folder, so the later rename stays within that folder.
    const QString temporary = PrivateFiles::createTemporary(folder, errorText);
    if (temporary.isEmpty())
        return false;
    QFile out(temporary);
    // Not truncated: see createTemporary.
    const bool written =
        out.open(QIODevice::WriteOnly | QIODevice::Append) && reader.extract(index, out, errorText) && out.flush();
    // A failing step that set no reason gets the file's own error text.
    if (!written && errorText && errorText->isEmpty())
        *errorText = out.errorString();
    out.close();
    if (!written) {
        QFile::remove(temporary);
        return false;
    }

    const MessageFileKind messageKind = kind == Unpacked::Messages ? messageFileKind(leaf) : MessageFileKind::None;
    // In Files mode every entry, and in Messages mode any name that is not a message file,
    // replaces a file with the same leaf name.
    if (messageKind == MessageFileKind::None) {
        if (PrivateFiles::replaceWith(temporary, folder + leaf, errorText))
            return true;
        QFile::remove(temporary);
        return false;
    }
    // A message never replaces one that is there: it takes the first free number.
    const QString name =
        RenameToFreeNumberedFileName(temporary, folder, messageFilePrefix(messageKind), QString::fromLatin1(kMsgExtension));
    if (name.isEmpty()) {
        QFile::remove(temporary);
        if (errorText)
            *errorText = QStringLiteral("Can't name the message file in %1").arg(folder);
        return false;
    }
    // Counted only once the message has its final name.
    ++*messageCount;
    return true;
}
