#pragma once

#include "modem_simulator.h"
#include "sim_test_client.h"

#include <gtest/gtest.h>

#include <memory>

// One simulator on a real pseudo-terminal, with the PC's end opened.
struct SimOnPty
{
    explicit SimOnPty(const SimIdentity &identity = {}, Ether *ether = nullptr)
        : sim(identity, ether)
    {
    }

    // Call after setting power-on knobs (startInKiss).
    void open()
    {
        const QString path = sim.openPty();
        ASSERT_FALSE(path.isEmpty());
        pc = std::make_unique<PtyClient>(path);
        ASSERT_TRUE(pc->isOpen());
    }

    // Types the host-mode entry as the PC does and returns a session for it.
    HostSession enterHostMode(bool crc)
    {
        pc->write(crc ? QByteArray("\x11\x18\x1bJHOST4\r") : QByteArray("\x11\x18\x1bJHOST1\r"));
        const SimMode wanted = crc ? SimMode::HostCrc : SimMode::HostPlain;
        EXPECT_TRUE(pc->waitFor([&] { return sim.mode() == wanted; }));
        return HostSession(*pc, crc);
    }

    ModemSimulator sim;
    std::unique_ptr<PtyClient> pc;
};

inline SimIdentity Identity(SimKind kind, const QByteArray &call = {})
{
    SimIdentity id;
    id.kind = kind;
    id.call = call;
    return id;
}
