#include "access_list.h"

#include "ansi_codec.h"
#include "field_lines.h"
#include "stored_password.h"
#include "text_utils.h"
#include "whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

QString upperAscii(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

QString callOf(const QString &line)
{
    return upperAscii(GetCsvField(0, line));
}

// The order the lookup searches in: upper-cased call sign, then the whole
// line without regard to case. Stable, so the first of equal calls stays first.
void sortByCall(QStringList &lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        const int byCall = QString::compare(callOf(a), callOf(b), Qt::CaseSensitive);
        if (byCall != 0)
            return byCall < 0;
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

// The lines of an 8-bit text file as a string list reads them: CR LF, LF or
// CR end a line; a final line end adds no empty line. nullopt when the file
// can't be read; an empty list when it does not exist.
std::optional<QStringList> readLines(const QString &path, QString *errorText = nullptr)
{
    QFile file(path);
    if (!file.exists())
        return QStringList();
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString text = AnsiCodec::toUnicode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return QStringList();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QString trimmedCall(const QByteArray &call)
{
    return TrimBlanksAndControls(AnsiCodec::toUnicode(call));
}

// The stored (coded) password of the call's first line, or the marker that
// says why there is none.
struct StoredEntry
{
    QByteArray marker; // empty when found
    QByteArray coded;
};

StoredEntry findStoredPassword(const QByteArray &call, const QString &filePath)
{
    const QString key = trimmedCall(call);
    if (key.isEmpty())
        return {AccessList::kNoPasswordList, {}};
    std::optional<QStringList> lines = readLines(filePath);
    // A list that is there but can't be read must not open the station to
    // every caller as a missing list does.
    if (!lines)
        return {AccessList::kCallNotInList, {}};
    if (lines->isEmpty())
        return {AccessList::kNoPasswordList, {}};
    // A list sorted by hand in another order would hide calls from the
    // binary search; sorting a copy finds every call and keeps the first.
    sortByCall(*lines);
    const CsvKeyRange range = FindCsvKeyRange(key, *lines);
    if (!range.found())
        return {AccessList::kCallNotInList, {}};
    return {{}, GetCsvField(1, lines->at(range.first)).toLatin1()};
}

} // namespace

QByteArray AccessList::GetCallPwFromFile(const QByteArray &call, const QString &filePath)
{
    const StoredEntry entry = findStoredPassword(call, filePath);
    if (!entry.marker.isEmpty())
        return entry.marker;
    return GetDecodedPw(entry.coded);
}

bool AccessList::CheckUserAccess(const QString &filePath, const QByteArray &strHisCallOnly, const QByteArray &upw)
{
    const StoredEntry entry = findStoredPassword(strHisCallOnly, filePath);
    if (entry.marker == kNoPasswordList)
        return true;
    if (entry.marker == kCallNotInList)
        return false;
    if (entry.coded.isEmpty())
        return true;
    // A stored password that doesn't decode here (another PC, a damaged
    // line) is not "no password": the caller would get in with any password.
    const QByteArray password = GetDecodedPw(entry.coded);
    return !password.isEmpty() && password == upw;
}

AccessList::AccessList(const QString &filePath)
    : m_strPwFilePath(filePath)
{
}

QStringList AccessList::callSigns() const
{
    QStringList calls;
    for (const QString &line : m_strlPwList) {
        const QString call = GetCsvField(0, line);
        if (!call.isEmpty())
            calls.append(call);
    }
    return calls;
}

bool AccessList::load(QString *errorText)
{
    m_strlPwList.clear();
    std::optional<QStringList> lines = readLines(m_strPwFilePath, errorText);
    if (!lines)
        return false;
    sortByCall(*lines);
    m_strlPwList = *lines;
    return true;
}

qsizetype AccessList::indexOfCall(const QString &call) const
{
    const QString wanted = upperAscii(call);
    for (qsizetype i = 0; i < m_strlPwList.size(); ++i) {
        if (callOf(m_strlPwList.at(i)) == wanted)
            return i;
    }
    return -1;
}

bool AccessList::Save(const QByteArray &call, const QByteArray &password, QString *errorText)
{
    const QString key = upperAscii(trimmedCall(call)).left(kMaxCallLength);
    if (key.isEmpty()) {
        if (errorText)
            *errorText = QString::fromLatin1(kCallsignEmptyText);
        return false;
    }
    const QStringList before = m_strlPwList;
    const qsizetype existing = indexOfCall(key);
    if (existing >= 0)
        m_strlPwList.removeAt(existing);
    QString line;
    AddCsvField(key, line);
    AddCsvField(QString::fromLatin1(GetCodedPw(AnsiCodec::fromUnicode(
                    TrimBlanksAndControls(AnsiCodec::toUnicode(password))))),
                line);
    m_strlPwList.append(line);
    sortByCall(m_strlPwList);
    return writeOrKeep(before, errorText) && load(errorText);
}

bool AccessList::Delete(const QByteArray &call, QString *errorText)
{
    const QString key = trimmedCall(call);
    if (key.isEmpty())
        return true;
    const QStringList before = m_strlPwList;
    const qsizetype existing = indexOfCall(key);
    if (existing >= 0)
        m_strlPwList.removeAt(existing);
    return writeOrKeep(before, errorText) && load(errorText);
}

bool AccessList::writeOrKeep(const QStringList &before, QString *errorText)
{
    QByteArray bytes;
    for (const QString &line : std::as_const(m_strlPwList))
        bytes += AnsiCodec::fromUnicode(line) + "\r\n";
    // Replaced only by the complete list, durably, and readable by the owner
    // alone: a list cut short or left empty would let callers in.
    const WholeFile::Outcome written =
        WholeFile::write(m_strPwFilePath, bytes, {WholeFile::kOwnerOnly, true, true}, errorText);
    if (written.durable())
        return true;
    // Only the folder's sync failed: the new list rules now, yet a power loss
    // may bring the old one back (a caller deleted let in again), so the
    // change is not reported as made.
    if (!written.inPlace())
        m_strlPwList = before;
    return false;
}
