#pragma once

#include "modem_simulator.h"
#include "pty_pair.h"
#include "settings_snapshot.h"
#include "station.h"

#include <gtest/gtest.h>

inline constexpr int kComNumber = 1;

// A station of this call, its settings loaded as at start: the modem on COM1,
// the local servers on any free port, everything logged.
inline void prepareStationForRun(Station &station, const QByteArray &call)
{
    station.createProgramFolders();
    station.loadSetupAtStart(0);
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
