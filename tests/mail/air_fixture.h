#pragma once

#include "access_list.h"
#include "link_edits.h"
#include "host_answers.h"
#include "mail_worker.h"
#include "modem_link.h"
#include "program_log.h"
#include "server_mail_client.h"
#include "station.h"
#include "temp_program_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A worker whose body and result the test writes.
class TestWorker final : public MailWorker
{
public:
    using Body = std::function<void(TestWorker &)>;
    using Apply = std::function<void(MailWorkerResults &)>;

    TestWorker(MailWorkerKind kind, ProgramLog &log, Body body, Apply apply)
        : MailWorker(kind, log)
        , m_body(std::move(body))
        , m_apply(std::move(apply))
    {
    }

    void applyResult(MailWorkerResults &results) const override
    {
        MailWorker::applyResult(results);
        if (m_apply)
            m_apply(results);
    }

    using MailWorker::ReportError;
    using MailWorker::SendToPeer;
    using MailWorker::setResultOk;

protected:
    void Execute() override
    {
        if (m_body)
            m_body(*this);
        else
            setResultOk(true);
    }

private:
    Body m_body;
    Apply m_apply;
};

// The server's internet side, scripted: each worker kind runs the body the
// test gives (success by default); login data and access tests are recorded.
class ScriptedMailClient final : public ServerMailClient
{
public:
    explicit ScriptedMailClient(ProgramLog &log)
        : m_log(log)
    {
    }

    std::unique_ptr<MailWorker> CreateWorker(MailWorkerKind kind, TReadMailMode mode) override
    {
        created.append({kind, mode});
        const auto slot = static_cast<int>(kind);
        return std::make_unique<TestWorker>(kind, m_log, bodies[slot], applies[slot]);
    }
    void SetLoginData(const LoginData &login) override { appliedLogins.append(login.lines()); }
    void ResetLoginData() override { ++resets; }
    bool ChkAcountAccess() override
    {
        ++accessTests;
        return true;
    }

    TestWorker::Body bodies[4];
    TestWorker::Apply applies[4];
    QList<QPair<MailWorkerKind, TReadMailMode>> created;
    QList<QList<QByteArray>> appliedLogins;
    int resets = 0;
    int accessTests = 0;

private:
    ProgramLog &m_log;
};

// One station in its own program folder, started as RUN would leave it:
// host mode running, the calls and the mail order in place.
class TestStation
{
public:
    TestStation(const QByteArray &myCall, bool server)
        : m_myCall(myCall)
    {
        station = std::make_unique<Station>(folder.path());
        station->createProgramFolders();
        station->loadSetupAtStart(0);
        station->settings().setFlag(SettingId::mbtnServer, server);
        station->log().setAdvLogOn(true);
        ModemLink &link = station->link();
        editDevice(link, [&](TDeviceData &d) { d.astrMyCall = myCall; });
        station->session().hf().setMyCall(myCall);
        link.setDataMode(dmNormal);
        // Workers log from their own threads: their lines reach the list on this one.
        QObject::connect(&station->log(), &ProgramLog::eventListLine, station.get(),
                         [this](const QString &line) { logTexts << line.mid(kEventStampLength); });
        QObject::connect(&link, &ModemLink::kdxTerminalText, [this](const QString &text, LineKind kind) {
            if (kind == LineKind::Received)
                received += text;
        });
        mailClient = std::make_unique<ScriptedMailClient>(station->log());
        station->engine().setServerMailClient(mailClient.get());
    }

    ~TestStation() { station->engine().setServerMailClient(nullptr); }

    QString path(const QString &name) const { return folder.filePath(name); }
    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }
    QStringList files(const QString &subfolder) const
    {
        return QDir(path(subfolder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    void write(const QString &name, const QByteArray &content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(content);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The data items in the send queue, and all their bytes.
    QList<QByteArray> queuedData()
    {
        QList<QByteArray> out;
        for (const TxDataItem &item : inside(link()).queues().data())
            out << item.data;
        return out;
    }
    QByteArray queuedBytes() { return queuedData().join(); }
    QList<QByteArray> queuedCommands()
    {
        QList<QByteArray> out;
        for (const TxCommandItem &item : inside(link()).queues().commands())
            out << item.command;
        return out;
    }
    bool logged(const QString &text) const { return logTexts.contains(text); }
    bool loggedPart(const QString &part) const { return !logTexts.filter(part).isEmpty(); }
    QString logDump() const { return logTexts.join(QLatin1Char('\n')); }

    ModemLink &link() { return station->link(); }
    ProtocolEngine &engine() { return station->engine(); }
    SessionControl &session() { return station->session(); }
    Settings &settings() { return station->settings(); }
    MailProtocol &protocol() { return station->protocol(); }
    QByteArray myCall() const { return m_myCall; }

    static constexpr int kEventStampLength = 25; // digit + "(dd.MM. - hh:mm:ss:zzz) "

    TempProgramFolder folder;
    QStringList logTexts;
    QString received; // what the modem pane showed as received text
    std::unique_ptr<Station> station;
    std::unique_ptr<ScriptedMailClient> mailClient;

private:
    QByteArray m_myCall;
};

// The radio path between two stations at the data channel: what a station's
// queues hand to its modem reaches the other station's receive path as data
// frames, and the sender's modem echoes it back. The link is half duplex as
// with the KDX modem in HF mode: only the sending side (ISS) transmits, "%O"
// hands the link over, "D" and "#DD" end it, the connect command of a caller
// reaches the called station by its call. Everything goes through the
// stations' real send queues, host-mode answers and receive dispatchers.
class Air
{
public:
    struct Sent
    {
        QByteArray from;
        QByteArray data;
    };

    explicit Air(QList<TestStation *> stations)
        : m_stations(std::move(stations))
    {
        for (TestStation *s : m_stations)
            editKdxStatus(s->link(), [&](TKdxStatusInfo &st) { st.Dir = sdIRS; });
    }

    // Changes what goes over the air from a station (a fault on the path, or
    // a peer that sends something else); what it gives may be longer than a
    // frame, or nothing at all.
    std::function<QByteArray(TestStation &from, const QByteArray &data)> tamper;
    // A modem that hands the link to the receiving side by itself when the
    // sending side has nothing left and the receiving side has data waiting.
    bool breakIn = false;

    bool linkUp() const { return m_a != nullptr; }
    // Every data item that crossed, in order.
    QList<Sent> transcript;

    // Everything a station sent over the air.
    QByteArray sentBy(const TestStation &s) const
    {
        QByteArray all;
        for (const Sent &sent : transcript) {
            if (sent.from == s.myCall())
                all += sent.data;
        }
        return all;
    }

    // The lines a station sent that begin with prefix, in order.
    QList<QByteArray> linesFrom(const TestStation &s, const QByteArray &prefix) const
    {
        QList<QByteArray> lines;
        for (const QByteArray &line : sentBy(s).split('\r')) {
            if (line.startsWith(prefix))
                lines << line;
        }
        return lines;
    }

    // Runs the stations and the air until nothing moves any more.
    void pump()
    {
        bool moved = true;
        while (moved) {
            moved = false;
            for (TestStation *s : m_stations)
                moved = step(*s) || moved;
            if (!moved && breakIn && linkUp() && hasAirData(*peerOf(*m_iss))) {
                setSending(peerOf(*m_iss));
                moved = true;
            }
        }
    }

    // Pumps, letting the workers' ends arrive, until the condition holds or
    // the time is up.
    bool runUntil(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pump();
            if (done())
                return true;
            if (deadline.hasExpired())
                return false;
            QTest::qWait(2);
        }
    }

    // Until the link is down and every worker has ended.
    bool runSession(int timeoutMs = 10000)
    {
        return runUntil([this] { return !linkUp() && quiet(); }, timeoutMs);
    }

    // The link breaks (fading, a hand on the power switch): both modems
    // report its end, whatever the stations were doing.
    void cutLink()
    {
        if (linkUp())
            disconnect();
    }

    // A data frame straight into a station's receive path, as if from the peer.
    static void receive(TestStation &to, const QByteArray &data)
    {
        for (qsizetype at = 0; at < data.size(); at += 256)
            answer(to, dataBody(inside(to.link()).deviceData().bytDatChn, kData, data.mid(at, 256)));
    }
    static void report(TestStation &to, const QByteArray &text)
    {
        answer(to, textBody(inside(to.link()).deviceData().bytDatChn, kLinkReport, text));
    }

private:
    static constexpr quint8 kLinkReport = 3;
    static constexpr quint8 kData = 7;
    static constexpr quint8 kEcho = 8;

    static void answer(TestStation &to, const QByteArray &body)
    {
        ModemLink &link = to.link();
        ASSERT_TRUE(inside(link).SendHostmodeFrame(inside(link).deviceData().bytDatChn, true, "G"));
        inside(link).ProcessKdxRx(crcAnswer(body));
    }

    bool quiet() const
    {
        for (TestStation *s : m_stations) {
            for (int kind = 0; kind < 4; ++kind) {
                if (s->station->session().worker(static_cast<MailWorkerKind>(kind)))
                    return false;
            }
        }
        return true;
    }

    bool isSending(TestStation &s) const { return m_iss == &s; }
    static bool hasAirData(TestStation &s)
    {
        for (const TxDataItem &item : inside(s.link()).queues().data()) {
            if (item.channel == inside(s.link()).deviceData().bytDatChn)
                return true;
        }
        return false;
    }
    TestStation *peerOf(TestStation &s) const { return m_a == &s ? m_b : m_a; }

    // One poll step of a station's link, repeated while it has something to give.
    bool step(TestStation &s)
    {
        ModemLink &link = s.link();
        bool moved = false;
        if (inside(link).queues().changeoverWaiting())
            link.AddKdxChov();
        for (;;) {
            if (inside(link).queues().commandCount() > 0) {
                const TxCommandItem item = inside(link).queues().commands().first();
                inside(link).SendNextCommand();
                command(s, item.command);
                moved = true;
                continue;
            }
            if (inside(link).queues().dataCount() == 0)
                break;
            const TxDataItem item = inside(link).queues().data().first();
            const bool local = item.channel == HostChannel::kDataPlaceholder;
            if (!local && !(linkUp() && isSending(s)))
                break;
            inside(link).SendNextData();
            moved = true;
            if (!local && item.channel == inside(link).deviceData().bytDatChn)
                carry(s, item.data);
        }
        return moved;
    }

    void carry(TestStation &from, const QByteArray &data)
    {
        TestStation *to = peerOf(from);
        transcript.append({from.myCall(), data});
        const QByteArray arriving = tamper ? tamper(from, data) : data;
        for (qsizetype at = 0; at < arriving.size(); at += 256)
            answer(*to, dataBody(inside(to->link()).deviceData().bytDatChn, kData, arriving.mid(at, 256)));
        answer(from, dataBody(inside(from.link()).deviceData().bytDatChn, kEcho, data));
    }

    void setSending(TestStation *iss)
    {
        m_iss = iss;
        for (TestStation *s : m_stations)
            editKdxStatus(s->link(), [&](TKdxStatusInfo &st) { st.Dir = s == iss ? sdISS : sdIRS; });
    }

    void command(TestStation &s, const QByteArray &text)
    {
        if (text.startsWith("c")) {
            const QByteArray called = text.mid(1).trimmed().replace("%", "").trimmed();
            connectCall(s, called);
        } else if (text == "%O") {
            if (linkUp() && isSending(s))
                setSending(peerOf(s));
        } else if (text == "D" || text == "#DD") {
            if (linkUp())
                disconnect();
        }
    }

    void connectCall(TestStation &caller, const QByteArray &called)
    {
        TestStation *callee = nullptr;
        for (TestStation *s : m_stations) {
            if (s != &caller && s->myCall() == called)
                callee = s;
        }
        if (!callee || linkUp()) {
            report(caller, "(4) LINK FAILURE with " + called);
            return;
        }
        m_a = &caller;
        m_b = callee;
        setSending(&caller); // the caller holds the link first
        report(caller, "(4) CONNECTED to " + called);
        // The KDX modem starts an outgoing link with its own call line, seen only in the echo.
        answer(caller, dataBody(inside(caller.link()).deviceData().bytDatChn, kEcho, caller.myCall() + '\r'));
        report(*callee, "(4) CONNECTED to " + caller.myCall());
    }

    void disconnect()
    {
        TestStation *a = m_a;
        TestStation *b = m_b;
        m_a = m_b = m_iss = nullptr;
        report(*a, "(4) DISCONNECTED fm " + b->myCall());
        report(*b, "(4) DISCONNECTED fm " + a->myCall());
    }

    QList<TestStation *> m_stations;
    TestStation *m_a = nullptr;
    TestStation *m_b = nullptr;
    TestStation *m_iss = nullptr;
};
