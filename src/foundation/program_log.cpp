/*
 * Writes program log entries to a file under the log folder and hands their text to the windows as
 * signals. Each public entry point takes the recursive mutex and goes through
 * addProgramLogFileLocked. That function retries a failed open at most once a minute, rolls over
 * to a new daily file when the date changes, and writes a stamped line. AddLog adds a type tag for
 * the file and a style digit for the event list. The advanced and host-mode families only check
 * their switch before calling AddLog.
 */
#include "program_log.h"

#include "ansi_codec.h"

#include <QDir>
#include <QMutexLocker>

namespace {

constexpr int kRetryOpenSeconds = 60;
// The log names the stations called, the messages and their subjects: for the
// user's eyes only, like settings.ini and the messages themselves.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString kFixedLogName = QStringLiteral("program.log");

// The file stamp carries a two-digit year; the window stamp leaves the year out.
QString fileStamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("(dd.MM.yy - hh:mm:ss:zzz) "));
}

QString displayStamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("(dd.MM. - hh:mm:ss:zzz) "));
}

// The C format "%3.0d" as the log means it: right-aligned in three, zero as "0".
QString num3(int value)
{
    // Padded with spaces to width three, never cut: 5 gives "  5", 14 gives " 14", 0 gives "  0".
    return QStringLiteral("%1").arg(value, 3);
}

// Matches the width of "chn=nnn cmd=nnn len=nnn " (4+3+5+3+5+3+1 = 24), so sub-lines start in the
// same column as the main line's text.
const QString kBlanks24(24, QLatin1Char(' '));

} // namespace

ProgramLog::ProgramLog(const QString &appDir, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_logDir(QDir(appDir).filePath(QStringLiteral("log")))
{
}

ProgramLog::~ProgramLog()
{
    CloseProgramLogFile();
}

QString ProgramLog::tagOf(EntryType type)
{
    switch (type) {
    case etInfo: return QStringLiteral("-   Info >");
    case etError: return QStringLiteral("-  Error >");
    case etAdvice: return QStringLiteral("- Advice >");
    case etOk: return QStringLiteral("-     Ok >");
    case etHmIn: return QStringLiteral("-  Hm-in >");
    case etHmOut: return QStringLiteral("- Hm-out >");
    case etHmPrg: return QStringLiteral("- Hm-prg >");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("-   Info >");
}

QChar ProgramLog::eventDigitOf(EntryType type)
{
    // Info to Ok give '0' to '3'. Every host-mode type shares '2' with Advice, for example etHmIn
    // gives '2'.
    return type <= etOk ? QChar(u'0' + type) : QChar(u'2');
}

QString ProgramLog::dailyFileName(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" program.log");
}

void ProgramLog::setAutoLog(bool on)
{
    m_autoLog.store(on);
}

QString ProgramLog::logFileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_logFileName;
}

bool ProgramLog::CreateProgramLogFile()
{
    QMutexLocker lock(&m_mutex);
    m_fileWanted = true;
    return openFileLocked(true);
}

void ProgramLog::CloseProgramLogFile()
{
    QMutexLocker lock(&m_mutex);
    m_fileWanted = false;
    closeFileLocked();
}

bool ProgramLog::CheckNewDayProgramLogFile() const
{
    QMutexLocker lock(&m_mutex);
    return checkNewDayLocked(m_clock.now());
}

bool ProgramLog::checkNewDayLocked(const QDateTime &now) const
{
    // Also true while no file is open, or while the fixed file is open with daily files on,
    // because the name then differs from today's.
    return m_autoLog.load() && dailyFileName(now.date()) != m_logFileName;
}

bool ProgramLog::openFileLocked(bool reportFailure)
{
    if (!m_logFileName.isEmpty())
        closeFileLocked();
    // The autoLog setting is read only here, so a change takes effect at the next open.
    const QString name = m_autoLog.load() ? dailyFileName(m_clock.now().date()) : kFixedLogName;
    m_file.setFileName(QDir(m_logDir).filePath(name));
    // A new file is made owner-only from its first byte; an older one is
    // closed to others before anything more is written to it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly)) {
        // An empty name means no file is open. Every writer and the retry test check it.
        m_logFileName.clear();
        m_nextRetry = m_clock.now().addSecs(kRetryOpenSeconds);
        if (reportFailure)
            emit openFailed(QString::fromLatin1(kOpenErrorText));
        return false;
    }
    // Applied again after opening, because the open mode affects only a newly created file.
    m_file.setPermissions(kOwnerOnly);
    m_logFileName = name;
    return true;
}

void ProgramLog::closeFileLocked()
{
    if (m_file.isOpen())
        m_file.close();
    m_logFileName.clear();
}

// While a wanted file is missing (failed open or write), try again quietly at
// most once a minute; the user saw the error box at the first failure.
void ProgramLog::retryOpenLocked(const QDateTime &now)
{
    // CloseProgramLogFile clears m_fileWanted, so a deliberate close is never undone here.
    if (!m_fileWanted || !m_logFileName.isEmpty())
        return;
    if (m_nextRetry.isValid() && now < m_nextRetry)
        return;
    openFileLocked(false);
}

void ProgramLog::AddProgramLogFile(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    addProgramLogFileLocked(text, m_clock.now());
}

void ProgramLog::addProgramLogFileLocked(const QString &text, const QDateTime &now)
{
    retryOpenLocked(now);
    if (m_logFileName.isEmpty())
        return;
    if (checkNewDayLocked(now)) {
        // The closing note goes to the previous day's file before the switch. If the new file
        // can't be opened, the entry is dropped, and openFileLocked has already set the next
        // retry.
        writeProgramLogLineLocked(QString::fromLatin1(kDayCloseLine), now);
        closeFileLocked();
        if (!openFileLocked(false))
            return;
        writeProgramLogLineLocked(QString::fromLatin1(kDayCreateLine), now);
    }
    writeProgramLogLineLocked(text, now);
}

void ProgramLog::writeProgramLogLineLocked(const QString &text, const QDateTime &now)
{
    if (!m_file.isOpen())
        return;
    // Encoded through AnsiCodec, with CRLF line ends.
    QByteArray line = AnsiCodec::fromUnicode(fileStamp(now) + text);
    line.append("\r\n");
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        // A full disk or a vanished folder: stop writing to this file and try
        // a fresh one later; the entry still reaches the windows.
        closeFileLocked();
        // m_fileWanted stays set, so retryOpenLocked reopens once this time has passed.
        m_nextRetry = now.addSecs(kRetryOpenSeconds);
    }
}

void ProgramLog::AddLog(EntryType type, const QString &text, bool noList)
{
    QMutexLocker lock(&m_mutex);
    const QDateTime now = m_clock.now();
    addProgramLogFileLocked(tagOf(type) + QLatin1Char(' ') + text, now);
    if (m_logWinOut.load())
        emit logPaneLine(displayStamp(now) + text);
    // All host-mode entries pass noList, except the two-argument AddHmLogMainInfoPrg, so they stay
    // out of the event list.
    if (!noList)
        emit eventListLine(eventDigitOf(type) + displayStamp(now) + text);
}

void ProgramLog::AddAdvLogInfo(const QString &text)
{
    if (m_advLogOn.load())
        AddLog(etInfo, text, false);
}

void ProgramLog::AddAdvLogError(const QString &text)
{
    if (m_advLogOn.load())
        AddLog(etError, text, false);
}

void ProgramLog::AddAdvLogAdvice(const QString &text)
{
    if (m_advLogOn.load())
        AddLog(etAdvice, text, false);
}

void ProgramLog::AddAdvLogOk(const QString &text)
{
    if (m_advLogOn.load())
        AddLog(etOk, text, false);
}

void ProgramLog::AddHmLogMainInfoOut(int channel, bool isCommand, int length, bool redirectedFromData,
                                     const QString &text)
{
    if (!m_hostModeLogOn.load())
        return;
    // The mutex is recursive, so the AddLog calls below can lock it again while it is held here.
    QMutexLocker lock(&m_mutex); // the two lines stay together
    if (redirectedFromData) {
        // Channel 14 and cmd 1 are fixed. Nine blanks stand in for " len=nnn ", which keeps the
        // text at column 24.
        AddLog(etHmOut,
               QStringLiteral("chn=%1 cmd=%2         %3")
                   .arg(num3(14), num3(1), QStringLiteral("Next command redirected from data buffer...")),
               true);
    }
    AddLog(etHmOut,
           QStringLiteral("chn=%1 cmd=%2 len=%3 %4")
               .arg(num3(channel), num3(isCommand ? 1 : 0), num3(length), text),
           true);
}

void ProgramLog::AddHmLogSubInfoOut(const QString &text)
{
    if (m_hostModeLogOn.load())
        AddLog(etHmOut, kBlanks24 + text, true);
}

void ProgramLog::AddHmLogMainInfoIn(int channel, int rawCode, int length, const QString &text)
{
    if (m_hostModeLogOn.load())
        AddLog(etHmIn,
               QStringLiteral("chn=%1 typ=%2 len=%3 %4")
                   .arg(num3(channel), num3(rawCode), num3(length), text),
               true);
}

void ProgramLog::AddHmLogSubInfoIn(const QString &text)
{
    if (m_hostModeLogOn.load())
        AddLog(etHmIn, kBlanks24 + text, true);
}

void ProgramLog::AddHmLogMainInfoPrg(const QString &info)
{
    if (m_hostModeLogOn.load())
        AddLog(etHmPrg, kBlanks24 + info, true);
}

void ProgramLog::AddHmLogMainInfoPrg(const QString &description, const QString &info)
{
    if (m_hostModeLogOn.load())
        AddLog(etHmPrg, description.left(23).leftJustified(23, QLatin1Char(' ')) + QLatin1Char(' ') + info,
               false);
}

void ProgramLog::AddHmLogSubInfoPrg(int answerChannel, const QString &text)
{
    if (m_hostModeLogOn.load())
        AddLog(etHmPrg, kBlanks24 + QStringLiteral("|-->  (%1) %2").arg(answerChannel).arg(text), true);
}
