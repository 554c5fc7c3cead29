#pragma once

#include "fake_clock.h"
#include "host_answers.h"
#include "mail_worker.h"
#include "modem_link.h"
#include "modem_link_probe.h"
#include "program_log.h"
#include "protocol_answers.h"
#include "recording_steps.h"
#include "session_control.h"
#include "session_link_receiver.h"
#include "temp_program_folder.h"
#include "user_notices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A worker whose body the test writes; the hand-overs are opened up to it.
class ScriptedWorker final : public MailWorker
{
public:
    using Body = std::function<void(ScriptedWorker &)>;

    ScriptedWorker(MailWorkerKind kind, ProgramLog &log, Body body)
        : MailWorker(kind, log)
        , m_body(std::move(body))
    {
    }

    using MailWorker::Info;
    using MailWorker::ReportError;
    using MailWorker::ReportFreeText;
    using MailWorker::SendToPeer;
    using MailWorker::setResultOk;
    using MailWorker::writeUnlessAborted;

protected:
    void Execute() override { m_body(*this); }

private:
    Body m_body;
};

// One station's mail layer on a modem link with nothing behind it.
class MailFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 10000;

    MailFixture()
    {
        session.bindProtocol(engine, answers);
        inside(link).setClock(clock);
        link.setReceiver(&linkReceiver);
        log.setAdvLogOn(true);
        engine.setServerRoleSource([this] { return serverRole; });
        QObject::connect(&log, &ProgramLog::eventListLine, [this](const QString &line) {
            logTexts << line.mid(kEventStampLength);
        });
        QObject::connect(&log, &ProgramLog::logPaneLine, [this](const QString &line) {
            paneTexts << line.mid(kEventStampLength - 1);
        });
        engine.performed = [this](TProStep step) {
            performed << step;
            if (onPerformed)
                onPerformed(step);
        };
        for (const char *name : {"mailcin", "mailcout", "mailsin", "mailsout", "work", "log"})
            folder.mkdir(QString::fromLatin1(name));
    }

    ~MailFixture() override { link.setReceiver(nullptr); }

    // The data-channel bytes queued, one entry per queued item.
    QList<QByteArray> peerLines() const
    {
        QList<QByteArray> out;
        for (const TxDataItem &item : inside(link).queues().data()) {
            if (item.channel == inside(link).deviceData().bytDatChn)
                out << item.data;
        }
        return out;
    }

    QList<QByteArray> placeholderCommands() const
    {
        QList<QByteArray> out;
        for (const TxDataItem &item : inside(link).queues().data()) {
            if (item.channel == HostChannel::kDataPlaceholder)
                out << item.data;
        }
        return out;
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    void touch(const QString &name, const QByteArray &content = "x") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(content);
    }

    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }

    bool logged(const QString &text) const { return logTexts.contains(text); }

    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, kWaitMs); }

    // A link report on the data channel, as the modem answers a channel poll.
    void linkReport(const QByteArray &report)
    {
        const quint8 channel = inside(link).deviceData().bytDatChn;
        link.setDataMode(dmNormal);
        ASSERT_TRUE(inside(link).SendHostmodeFrame(channel, true, "G"));
        inside(link).ProcessKdxRx(crcAnswer(textBody(channel, 3, report)));
    }

    // The client's Call: the session is reset, the peer set, the call placed.
    void clientCalls(const QByteArray &call)
    {
        session.ResetConnection();
        session.hf().setPeer(call, call.left(call.indexOf(' ') < 0 ? call.size() : call.indexOf(' ')));
        engine.ChangeStatePro(psCalling);
        session.hf().setDirection(ctOut);
    }

    // The server's side of " CONNECTED ".
    void serverConnected(const QByteArray &call)
    {
        session.ResetConnection();
        session.hf().setDirection(ctIn);
        session.hf().setPeer(call, call);
        session.hf().setConnected(clock.now());
        engine.ChangeStatePro(psConnectMsg);
    }

    static constexpr int kEventStampLength = 25; // digit + "(dd.MM. - hh:mm:ss:zzz) "

    // What the signals record outlives the objects that emit them.
    TempProgramFolder folder;
    FakeClock clock;
    QStringList logTexts;
    QStringList paneTexts;
    QList<TProStep> performed;
    std::function<void(TProStep)> onPerformed; // a test's own note of each performed step
    bool serverRole = false;
    ProgramLog log{folder.path(), clock};
    ModemLink link{log};
    UserNotices notices;
    SessionControl session{link, notices, folder.path()};
    // The steps are only recorded here: what each one does is the engine's tests' part.
    RecordingSteps engine{session.hf()};
    ProtocolAnswers answers{link, session.hf()};
    SessionLinkReceiver linkReceiver{session};
};
