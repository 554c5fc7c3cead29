#pragma once

#include "log_recorder.h"
#include "link_edits.h"
#include "modem_link.h"
#include "modem_session.h"
#include "modem_simulator.h"
#include "program_log.h"
#include "pty_pair.h"
#include "run_task.h"
#include "settings.h"
#include "settings_snapshot.h"
#include "temp_program_folder.h"
#include "timed_writes.h"

#include <gtest/gtest.h>

inline constexpr int kComNumber = 1;

// One station: a link with its settings and log in its own program folder,
// and its simulated modem (on an ether when one is given), reached over a
// pseudo-terminal linked as COM1 or over the simulator's telnet port.
//
// The COM link is made in this station's folder, and ports resolve COM
// numbers in the process's program folder (the one created last): of several
// stations in one test, only the last one created can use the serial port.
struct SimStation
{
    explicit SimStation(Ether *ether = nullptr, const QByteArray &call = "DL1ABC")
        : sim(SimIdentity{}, ether)
        , myCall(call)
    {
    }

    void configure(TModemTyp kind, SimKind simKind, TComLan comLan = clCom)
    {
        settings.setNumber(SettingId::mfcbxModem, kind);
        settings.setNumber(SettingId::mfcbxComLan, comLan == clLan ? 1 : 0);
        settings.setText(SettingId::aedtKdxMyCall, myCall);
        settings.setText(SettingId::aedtKdxPrMyCall, myCall);
        settings.setNumber(SettingId::mfcbxKdxPort, kComNumber);
        settings.setNumber(SettingId::mfcbxKdxPrPort, kComNumber);
        settings.setNumber(SettingId::mfcbxSnlPort, kComNumber);
        link.applyLinkSettings(*settings.snapshot());
        sim.identity().kind = simKind;
        if (comLan == clLan) {
            const quint16 port = sim.listenTcp();
            ASSERT_NE(port, 0);
            settings.setText(SettingId::aedtKdxIp, "127.0.0.1");
            settings.setNumber(SettingId::asedtKdxIpPort, port);
        } else {
            const QString path = sim.openPty();
            ASSERT_FALSE(path.isEmpty());
            ASSERT_TRUE(PtyPair::linkDeviceAsComPort(folder.path(), kComNumber, path));
        }
    }

    // The modem set up as the terminal start leaves it, without its pauses:
    // the link open in terminal mode, the model identified.
    void openAsIdentified(TModemTyp kind = mtKdx, SimKind simKind = SimKind::KdxHf, quint8 model = 5,
                          TComLan comLan = clCom)
    {
        configure(kind, simKind, comLan);
        if (comLan == clLan) {
            ASSERT_TRUE(runTask(session.OpenComLan({}), 5000).value_or(false));
        } else {
            TComPort &port = inside(link).comKdx();
            port.setPort(QStringLiteral("COM%1").arg(kComNumber));
            port.setBaud(38400);
            port.setHandshakeMode(hmSOFT);
            ASSERT_NO_THROW(port.Open());
        }
        link.setDataMode(dmTerminal);
        editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = model; });
        editDevice(link, [&](TDeviceData &d) { d.astrModemTyp = ModemSession::kindName(kind); });
        editDevice(link, [&](TDeviceData &d) { d.astrMyCall = myCall; });
    }

    TempProgramFolder folder;
    ProgramLog log{folder.path()};
    Settings settings{folder.path()};
    ModemSimulator sim;
    QByteArray myCall;
    ModemLink link{log, settings};
    ModemSession &session = inside(link).session();
    LogRecorder records{log};
    // Pauses are measured here, where the program writes.
    TimedWrites written{link};
};
