/*
 * Loads the two semicolon-field files of the program folder into line lists sorted without regard
 * to a..z case. It builds what the scan list, the station list and the selected station's
 * frequency list show, and it writes the lines back. Each loader goes through readSortedLines,
 * which decodes the 8-bit text, splits it into lines and inserts every line with AddSortedLine.
 * The loader then rebuilds its items and emits its signal. Station items skip lines with an empty
 * call, so m_stnItemLines maps each item to its line, and stnLineIndex checks that mapping against
 * the call. LoadQrgListToView depends on LoadStnListToView having built the station items and the
 * selection.
 */
#include "frequency_lists.h"

#include "ansi_codec.h"
#include "field_lines.h"
#include "program_log.h"
#include "text_lines.h"
#include "whole_file.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace {

// Field positions inside a line: field 0 is the key (frequency text or call).
constexpr int kOnAirField = 1;
constexpr int kStnQrgsField = 3;
const QLatin1String kOnAir("1");

// Upper-cases a..z only: the order the key search of the field lines expects.
QString upperAscii(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

int compareLines(const QString &a, const QString &b)
{
    // Comparing upper-cased copies case-sensitively gives order without a..z case: "dl1abc" equals
    // "DL1ABC", and "Zulu" sorts after "alpha" because "ALPHA" < "ZULU".
    return QString::compare(upperAscii(a), upperAscii(b), Qt::CaseSensitive);
}

QStringList firstFields(const QString &line, int count)
{
    QStringList fields;
    for (int i = 0; i < count; ++i)
        fields.append(GetCsvField(i, line));
    return fields;
}

} // namespace

FrequencyLists::FrequencyLists(ProgramLog &log, const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_appDir(appDir)
{
}

QString FrequencyLists::scanFilePath() const
{
    return QDir(m_appDir).filePath(QLatin1String(kScanFileName));
}

QString FrequencyLists::stationFilePath() const
{
    return QDir(m_appDir).filePath(QLatin1String(kStationFileName));
}

qsizetype FrequencyLists::AddSortedLine(QStringList &lines, const QString &line)
{
    // lower_bound needs the list already in compareLines order, which holds as long as every
    // insert goes through this function.
    const auto at = std::lower_bound(lines.begin(), lines.end(), line,
                                     [](const QString &a, const QString &b) { return compareLines(a, b) < 0; });
    const qsizetype index = at - lines.begin();
    // On a case-insensitive match the existing line is kept and its position returned: with {"A",
    // "C"}, adding "b" inserts at 1, and adding "c" returns 2 and inserts nothing.
    if (at != lines.end() && compareLines(*at, line) == 0)
        return index;
    lines.insert(index, line);
    return index;
}

std::optional<QStringList> FrequencyLists::readSortedLines(const QString &path)
{
    // A missing file gives no log entry; only a file that exists but can't be read is logged.
    if (!QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // isOpen is false when open failed, and error() catches a failed read of an opened file.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        m_log.AddLogError(
            QStringLiteral("Can't read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return std::nullopt;
    }
    QStringList sorted;
    const auto lines = TextLines::split<QStringView, QStringList>(AnsiCodec::toUnicode(bytes));
    // Sorting on insert makes the file's own line order irrelevant and drops repeated lines.
    for (const QString &line : lines)
        AddSortedLine(sorted, line);
    return sorted;
}

void FrequencyLists::LoadQrgScanToView()
{
    // Lines and items are replaced only when the file was read; otherwise both stay as they were.
    if (std::optional<QStringList> lines = readSortedLines(scanFilePath())) {
        m_strlQrgScan = std::move(*lines);
        m_qrgScanItems.clear();
        for (const QString &line : std::as_const(m_strlQrgScan))
            m_qrgScanItems.append(firstFields(line, 3));
    }
    // firstFields always yields three entries, so field 1 exists in every item; the count runs
    // over the current items even when nothing was reloaded.
    const auto active = std::count_if(m_qrgScanItems.cbegin(), m_qrgScanItems.cend(),
                                      [](const QStringList &item) { return item.at(kOnAirField) == kOnAir; });
    emit qrgScanViewLoaded();
    m_log.AddLogInfo(QStringLiteral("Scan frequency list loaded. (%1 total / %2 active)")
                         .arg(m_qrgScanItems.size())
                         .arg(active));
}

void FrequencyLists::LoadStnListToView()
{
    if (std::optional<QStringList> lines = readSortedLines(stationFilePath())) {
        m_strlStnList = std::move(*lines);
        m_stnListItems.clear();
        m_stnItemLines.clear();
        for (qsizetype i = 0; i < m_strlStnList.size(); ++i) {
            QStringList item = firstFields(m_strlStnList.at(i), 3);
            // Lines with an empty call stay in m_strlStnList, and i records the line each shown
            // item came from.
            if (item.at(0).isEmpty())
                continue;
            m_stnListItems.append(item);
            m_stnItemLines.append(i);
        }
    }
    // Every load resets the station selection, whether or not the file was read.
    intSelStnListIndex = m_stnListItems.isEmpty() ? -1 : 0;
    emit stnListViewLoaded();
    m_log.AddLogInfo(QStringLiteral("Frequency list loaded. (%1 total)").arg(m_stnListItems.size()));
}

void FrequencyLists::LoadQrgListToView()
{
    if (!m_stnListItems.isEmpty()) {
        m_qrgListItems.clear();
        // A position that shows no station finds none: the list stays empty.
        const qsizetype line = stnLineIndex(intSelStnListIndex);
        if (line >= 0) {
            QStringList entries;
            // The frequency field "a/b" comes back as quoted single-field entries; field 0 of each
            // entry is the bare frequency text.
            QrgListToStrings(GetCsvField(kStnQrgsField, m_strlStnList.at(line)), entries);
            for (const QString &entry : std::as_const(entries))
                m_qrgListItems.append(GetCsvField(0, entry));
        }
    }
    // Even when the items were kept, they are sorted again, the selection is reset and the signal
    // is sent.
    std::sort(m_qrgListItems.begin(), m_qrgListItems.end(),
              [](const QString &a, const QString &b) { return compareLines(a, b) < 0; });
    intSelQrgListIndex = m_qrgListItems.isEmpty() ? -1 : 0;
    emit qrgListViewLoaded();
}

qsizetype FrequencyLists::stnLineIndex(int item) const
{
    if (item < 0 || item >= m_stnItemLines.size())
        return -1;
    // The lines may have changed since the items were built: the item's call decides.
    const qsizetype line = m_stnItemLines.at(item);
    const QString &call = m_stnListItems.at(item).at(0);
    // Adding or deleting lines shifts positions, so the stored line is used only if it still holds
    // the item's call; otherwise the call is looked up again.
    if (line < m_strlStnList.size() && GetCsvField(0, m_strlStnList.at(line)) == call)
        return line;
    return findStnLine(call);
}

void FrequencyLists::deleteQrgScanLine(qsizetype index)
{
    if (index >= 0 && index < m_strlQrgScan.size())
        m_strlQrgScan.removeAt(index);
}

void FrequencyLists::deleteStnLine(qsizetype index)
{
    if (index >= 0 && index < m_strlStnList.size())
        m_strlStnList.removeAt(index);
}

qsizetype FrequencyLists::findQrgScanLine(const QString &qrgText) const
{
    // The range's first position is taken as the match.
    return FindCsvKeyRange(qrgText, m_strlQrgScan).first;
}

qsizetype FrequencyLists::findStnLine(const QString &call) const
{
    return FindCsvKeyRange(call, m_strlStnList).first;
}

bool FrequencyLists::SaveQrgScan()
{
    return saveLines(m_strlQrgScan, scanFilePath());
}

bool FrequencyLists::SaveStnList()
{
    return saveLines(m_strlStnList, stationFilePath());
}

bool FrequencyLists::saveLines(const QStringList &lines, const QString &path)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += AnsiCodec::fromUnicode(line) + "\r\n";
    QString reason;
    const bool ok = WholeFile::write(path, bytes, {WholeFile::kKeepMode, false, true}, &reason).inPlace();
    // WholeFile fills reason on failure, and that text becomes the log entry.
    if (!ok)
        m_log.AddLogError(reason);
    return ok;
}

void FrequencyLists::QrgListToStrings(const QString &qrgField, QStringList &list)
{
    list.clear();
    QString fields = qrgField;
    // Turning '/' into ';' lets GetCsvField split the joined frequencies: "7050000/3580000"
    // becomes "7050000;3580000".
    fields.replace(QLatin1Char('/'), QLatin1Char(';'));
    for (int i = 0;; ++i) {
        const QString qrg = GetCsvField(i, fields);
        // Reading stops at the first empty field, so "a//b" yields only "a".
        if (qrg.isEmpty())
            break;
        // Quoting makes each frequency a one-field line, which LoadQrgListToView and
        // StringsToQrgList read back with field 0.
        AddSortedLine(list, QLatin1Char('"') + qrg + QLatin1Char('"'));
    }
}

void FrequencyLists::StringsToQrgList(const QStringList &list, QString &qrgField)
{
    QStringList qrgs;
    for (const QString &entry : list)
        qrgs.append(GetCsvField(0, entry));
    // Inverse of QrgListToStrings: entries keep their list order and duplicates are not removed
    // here.
    qrgField = qrgs.join(QLatin1Char('/'));
}
