#pragma once

#include "clock.h"

#include <QFile>
#include <QRecursiveMutex>
#include <QObject>
#include <QString>

#include <atomic>

// The program log: one file line per entry under <program folder>/log (one
// file, or one file per day), plus an event-list line and, around the link's
// connect and disconnect lines, a log-pane line. Entries may come from any
// thread; each is written as a whole, in the order made. Window output leaves
// as signals, which the windows receive on the main thread; connect them
// queued, since they are emitted while the entry is being written.
class ProgramLog : public QObject
{
    Q_OBJECT

public:
    enum EntryType : quint8 {
        etInfo = 0,
        etError = 1,
        etAdvice = 2,
        etOk = 3,
        etHmIn = 4,
        etHmOut = 5,
        etHmPrg = 6,
    };

    static constexpr const char *kOpenErrorText = "Can't open program log for writing.";
    static constexpr const char *kStartupLine = "--- programm startup ------------------------------------------";
    static constexpr const char *kShutdownLine = "--- programm shutdown -----------------------------------------";
    static constexpr const char *kDayCloseLine = "--- automatically close the log file from the previous day ----";
    static constexpr const char *kDayCreateLine = "--- automatically create a new log file for the new day -------";

    // appDir is the program folder; the log lies in its "log" subfolder.
    explicit ProgramLog(const QString &appDir, const Clock &clock = Clock::system(),
                        QObject *parent = nullptr);
    ~ProgramLog() override;

    // bolAutoLog: one file per day.
    void setAutoLog(bool on);
    bool autoLog() const { return m_autoLog.load(); }
    // bolAdvLogOn: the advanced family is written.
    void setAdvLogOn(bool on) { m_advLogOn.store(on); }
    bool advLogOn() const { return m_advLogOn.load(); }
    // lobOutHm: the host-mode family is written.
    void setHostModeLogOn(bool on) { m_hostModeLogOn.store(on); }
    bool hostModeLogOn() const { return m_hostModeLogOn.load(); }
    // bolLogWinOut: entries also go to the log pane.
    void setLogWinOut(bool on) { m_logWinOut.store(on); }
    bool logWinOut() const { return m_logWinOut.load(); }

    // (Re)opens the file for the current setting; false when it can't be opened.
    bool CreateProgramLogFile();
    void CloseProgramLogFile();
    bool CheckNewDayProgramLogFile() const;
    // strLogFileName: the open file's name without folder, empty while none is open.
    QString logFileName() const;
    QString logFolder() const { return m_logDir; }

    void AddLog(EntryType type, const QString &text, bool noList);
    void AddLogInfo(const QString &text) { AddLog(etInfo, text, false); }
    void AddLogError(const QString &text) { AddLog(etError, text, false); }
    void AddLogAdvice(const QString &text) { AddLog(etAdvice, text, false); }
    void AddLogOk(const QString &text) { AddLog(etOk, text, false); }

    void AddAdvLogInfo(const QString &text);
    void AddAdvLogError(const QString &text);
    void AddAdvLogAdvice(const QString &text);
    void AddAdvLogOk(const QString &text);

    // An untagged file line (start-up, shutdown, day change), after the day-change check.
    void AddProgramLogFile(const QString &text);

    // Host-mode family; the frame values are the link's.
    void AddHmLogMainInfoOut(int channel, bool isCommand, int length, bool redirectedFromData,
                             const QString &text);
    void AddHmLogSubInfoOut(const QString &text);
    void AddHmLogMainInfoIn(int channel, int rawCode, int length, const QString &text);
    void AddHmLogSubInfoIn(const QString &text);
    void AddHmLogMainInfoPrg(const QString &info);
    void AddHmLogMainInfoPrg(const QString &description, const QString &info);
    void AddHmLogSubInfoPrg(int answerChannel, const QString &text);

    static QString tagOf(EntryType type);
    static QChar eventDigitOf(EntryType type);
    static QString dailyFileName(const QDate &date);

signals:
    // digit + "(dd.mm. - hh:nn:ss:zzz) " + text; the digit picks the row's style.
    void eventListLine(const QString &line);
    // "(dd.mm. - hh:nn:ss:zzz) " + text
    void logPaneLine(const QString &line);
    // The log file could not be opened; the windows show the error box.
    void openFailed(const QString &message);

private:
    bool openFileLocked(bool reportFailure);
    void closeFileLocked();
    bool checkNewDayLocked(const QDateTime &now) const;
    void addProgramLogFileLocked(const QString &text, const QDateTime &now);
    void writeProgramLogLineLocked(const QString &text, const QDateTime &now);
    void retryOpenLocked(const QDateTime &now);

    const Clock &m_clock;
    const QString m_logDir;
    mutable QRecursiveMutex m_mutex;
    QFile m_file;
    QString m_logFileName;
    bool m_fileWanted = false;
    QDateTime m_nextRetry;
    std::atomic<bool> m_autoLog{true};
    std::atomic<bool> m_advLogOn{false};
    std::atomic<bool> m_hostModeLogOn{false};
    std::atomic<bool> m_logWinOut{false};
};
