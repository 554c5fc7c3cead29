#pragma once

#include "log_recorder.h"
#include "message_store.h"
#include "modem_link_probe.h"
#include "modem_simulator.h"
#include "poll_machine.h"
#include "pty_pair.h"
#include "settings_snapshot.h"
#include "station.h"
#include "temp_program_folder.h"

#include <gtest/gtest.h>

inline constexpr int kComNumber = 1;

// The settings of a station of this call, after its first load: the modem on
// COM1, the local servers on any free port, everything logged.
inline void setRunSettings(Station &station, const QByteArray &call)
{
    station.log().setAdvLogOn(true);
    Settings &s = station.settings();
    s.setNumber(SettingId::asedtLocalPop3Port, 0); // any free port
    s.setNumber(SettingId::asedtLocalSmtpPort, 0);
    s.setText(SettingId::aedtKdxMyCall, call);
    s.setText(SettingId::aedtKdxPrMyCall, call);
    s.setText(SettingId::aedtSnlMyCall, call);
    s.setNumber(SettingId::mfcbxKdxPort, kComNumber);
    s.setNumber(SettingId::mfcbxSnlPort, kComNumber);
}

// A station of this call, its settings loaded as at start and set for RUN.
inline void prepareStationForRun(Station &station, const QByteArray &call)
{
    station.createProgramFolders();
    station.loadSetupAtStart(0);
    setRunSettings(station, call);
}

// The station's modem is the simulator: over its telnet port as the LAN
// modem, or over its pseudo-terminal linked as COM1 in the station's folder
// (COM numbers are looked up in the program folder made last).
inline void connectSimulator(Station &station, ModemSimulator &sim, TComLan comLan)
{
    Settings &s = station.settings();
    s.setNumber(SettingId::mfcbxComLan, comLan == clLan ? 1 : 0);
    if (comLan == clLan) {
        const quint16 port = sim.listenTcp();
        ASSERT_NE(port, 0);
        s.setText(SettingId::aedtKdxIp, "127.0.0.1");
        s.setNumber(SettingId::asedtKdxIpPort, port);
    } else {
        const QString path = sim.openPty();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(PtyPair::linkDeviceAsComPort(station.appDir(), kComNumber, path));
    }
    station.link().applyLinkSettings(*s.snapshot());
}

// A whole station in its own program folder with its own simulated KDX modem
// in HF mode on an ether. Only the station made last can reach its modem over
// the serial port; the other uses the simulator's telnet port.
struct SimulatedStation
{
    // The poll ticks, faster than the program's: the steps are the same.
    static constexpr int kSlowTickMs = 25;
    static constexpr int kFastTickMs = 5;

    explicit SimulatedStation(Ether &ether)
        : sim(SimIdentity{}, &ether)
    {
        sim.identity().kind = SimKind::KdxHf;
    }

    // The program folders and the first settings load as at start, then the
    // role and the settings for RUN on the simulator.
    void prepareForRun(const QByteArray &call, bool server, TComLan comLan)
    {
        station.createProgramFolders();
        station.loadSetupAtStart(0);
        station.settings().setFlag(SettingId::mbtnServer, server);
        setForRun(call, comLan);
    }

    // After the first settings load: the settings for RUN on the simulator.
    void setForRun(const QByteArray &call, TComLan comLan)
    {
        setRunSettings(station, call);
        station.settings().setNumber(SettingId::mfcbxModem, mtKdx);
        connectSimulator(station, sim, comLan);
        inside(link).pollMachine().setTickIntervals(kSlowTickMs, kFastTickMs);
    }

    RunState runState() { return station.runControl().runState(); }
    // No link and the protocol idle.
    bool idle() { return !link.KdxHfConnected() && station.engine().mainProStep() == psIdle && !sim.isLinked(); }
    QStringList files(MailFolder folder) const { return station.store().listMessageFiles(folder); }
    std::string log() const { return records.texts().join('\n').toStdString(); }

    TempProgramFolder folder;
    ModemSimulator sim;
    Station station{folder.path()};
    ModemLink &link = station.link();
    LogRecorder records{station.log()};
};
