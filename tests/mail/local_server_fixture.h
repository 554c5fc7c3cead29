#pragma once

#include "hand_over_flags.h"
#include "local_mail_servers.h"
#include "local_session.h"
#include "message_counts.h"
#include "message_store.h"
#include "program_log.h"
#include "python_runner.h"
#include "settings.h"
#include "smtp_trace_line.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

// Python as the user's e-mail program. It runs on a thread of its own while
// this thread's event loop keeps accepting the connections it makes.
inline QByteArray runClient(const QString &script, const QByteArray &input = {})
{
    std::optional<QByteArray> result;
    QString error;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = runPython(script, input, &error, 30000);
        done = true;
    }));
    thread->start();
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 40000);
    thread->wait();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(result) << error.toStdString();
    return result.value_or(QByteArray()).trimmed();
}

inline QString withPort(QString script, quint16 port)
{
    return script.replace(QStringLiteral("PORT"), QString::number(port));
}

// The local servers with the stores below a fresh program folder, an account
// set up and every log entry recorded (also those made on connection threads).
class LocalServerFixture : public ::testing::Test
{
protected:
    static constexpr const char *kUser = "dl1abc";
    static constexpr const char *kPassword = "se cret:pw";
    static constexpr int kWaitMs = 15000;

    LocalServerFixture()
    {
        for (MailFolder f : {MailFolder::MailsIn, MailFolder::MailsOut})
            folder.mkdir(MessageStore::folderName(f));
        folder.mkdir(QStringLiteral("log"));
        log.setAdvLogOn(true);
        log.CreateProgramLogFile();
        QObject::connect(&log, &ProgramLog::eventListLine, &log, [this](const QString &line) {
            QMutexLocker lock(&logMutex);
            logTexts << line.mid(kEventStampLength);
        }, Qt::DirectConnection);
        settings.setText(SettingId::aedtPopUserName, kUser);
        settings.setPassword(SettingId::aedtPopPw, kPassword);
        settings.setNumber(SettingId::asedtLocalPop3Port, 0);
        settings.setNumber(SettingId::asedtLocalSmtpPort, 0);
    }

    ~LocalServerFixture() override { servers.SetServerState(false); }

    QStringList logged() const
    {
        QMutexLocker lock(&logMutex);
        return logTexts;
    }
    bool hasLogged(const QString &text) const { return logged().contains(text); }
    bool waitForLog(const QString &text) { return QTest::qWaitFor([&] { return hasLogged(text); }, kWaitMs); }

    // Everything the log file holds.
    QByteArray logFileBytes() const
    {
        QByteArray all;
        const QDir dir(log.logFolder());
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    QString inPath(const QString &name) const { return store.folderPath(MailFolder::MailsIn) + name; }
    QString outPath(const QString &name) const { return store.folderPath(MailFolder::MailsOut) + name; }

    void putIn(const QString &name, const QByteArray &bytes) const
    {
        QFile f(inPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(bytes);
    }

    // The containers in mailsout, once every message taken is packed.
    QStringList outNames() const
    {
        servers.waitUntilStored();
        return QDir(store.folderPath(MailFolder::MailsOut)).entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name);
    }

    // Bytes to a session and every reply they call for, also those given
    // later (a message accepted once it is on the disk).
    QByteArray exchange(CommandLineSession &session, const QByteArray &bytes)
    {
        QByteArray replies = session.receive(bytes);
        while (session.awaitingAnswer()) {
            if (!QTest::qWaitFor([&] { return !session.awaitingAnswer(); }, kWaitMs))
                break;
            replies += session.receive({});
        }
        return replies;
    }

    static constexpr int kEventStampLength = 25; // digit + "(dd.MM. - hh:mm:ss:zzz) "

    TempProgramFolder folder;
    mutable QMutex logMutex;
    QStringList logTexts;
    ProgramLog log{folder.path()};
    Settings settings{folder.path()};
    MessageStore store{folder.path()};
    MessageCounts counts{store};
    HandOverFlags flags;
    LocalMailServers servers{log, settings, store, counts, flags};
};
