#pragma once

#include "modem_link.h"
#include "modem_session.h"
#include "poll_machine.h"

// The tests' look inside a modem link: its parts, its records and the entries
// the parts use, which the link keeps to itself. Only the tests (and the
// benchmarks that time the poll steps) build it:
//   inside(link).queues().dataCount()
class ModemLinkProbe
{
public:
    explicit ModemLinkProbe(ModemLink &link)
        : m_link(link)
    {
    }

    // --- the parts ---
    ModemSession &session() const { return *m_link.m_session; }
    PollMachine &pollMachine() const { return *m_link.m_pollMachine; }
    ReceiveDispatcher &dispatcher() const { return m_link.m_dispatcher; }
    SendQueues &queues() const { return m_link.m_queues; }
    HostModeFramer &framer() const { return m_link.m_framer; }
    TComPort &comKdx() const { return m_link.m_comKdx; }
    TelnetClient &telKdx() const { return m_link.m_telKdx; }
    TerminalAnswers &terminalAnswers() const { return m_link.m_terminalAnswers; }
    UserNotices &notices() const { return m_link.notices(); }
    const QTimer &watchdogTimer() const { return m_link.m_timWatchdog; }

    // --- the records ---
    const TDeviceData &deviceData() const { return m_link.m_device; }
    void setDeviceData(const TDeviceData &device) const { m_link.setDeviceData(device); }
    const TCrcExtHostmode &hostMode() const { return m_link.m_hm; }
    const TKdxStatusInfo &kdxStatus() const { return m_link.m_kdxStatus; }
    void setKdxStatus(const TKdxStatusInfo &status) const { m_link.setKdxStatus(status); }
    bool IsLevel4Modem() const { return m_link.IsLevel4Modem(); }
    bool bolWinCmdAns() const { return m_link.bolWinCmdAns(); }
    void setWinCmdAns(bool wanted) const { m_link.setWinCmdAns(wanted); }
    bool scanStop() const { return m_link.scanStop(); }
    void setScanStop(bool stop) const { m_link.setScanStop(stop); }
    void setScanSetFinish(bool waiting) const { m_link.setScanSetFinish(waiting); }
    void setLastQrgSource(std::function<double()> source) const { m_link.setLastQrgSource(std::move(source)); }
    quint8 GetNextGpollChn() const { return m_link.GetNextGpollChn(); }
    void UpdateChnGpollRetry(quint8 channel, bool reset) const { m_link.UpdateChnGpollRetry(channel, reset); }

    // --- what the tests put in place ---
    void setClock(const Clock &clock) const { m_link.m_clock = &clock; }
    // A recording transport in place of comKdx or telKdx.
    void setSerialTransport(LinkTransport *transport) const { m_link.m_serial = transport; }
    void setLanTransport(LinkTransport *transport) const { m_link.m_lan = transport; }

    // --- the entries the parts use ---
    void comKdxReceiveCallBack(const QByteArray &data) const { m_link.comKdxReceiveCallBack(data); }
    void telKdxDataAvailable(const QByteArray &data) const { m_link.telKdxDataAvailable(data); }
    void ProcessKdxRx(const QByteArray &chunk) const { m_link.ProcessKdxRx(chunk); }
    void OutDebugTrxTxData(const QByteArray &bytes) const { m_link.OutDebugTrxTxData(bytes); }
    void ProcessHostModeChunk(const QByteArray &chunk) const { m_link.ProcessHostModeChunk(chunk); }
    void SendComLan(const QByteArray &bytes) const { m_link.SendComLan(bytes); }
    bool SendHostmodeFrame(quint8 channel, bool isCommand, const QByteArray &data) const
    {
        return m_link.SendHostmodeFrame(channel, isCommand, data);
    }
    void RepeatLastFrame() const { m_link.RepeatLastFrame(); }
    bool SendNextCommand() const { return m_link.m_queues.SendNextCommand(); }
    bool SendNextData() const { return m_link.m_queues.SendNextData(); }

private:
    ModemLink &m_link;
};

inline ModemLinkProbe inside(ModemLink &link)
{
    return ModemLinkProbe(link);
}

// A test that holds the link const still reads inside it.
inline ModemLinkProbe inside(const ModemLink &link)
{
    return ModemLinkProbe(const_cast<ModemLink &>(link));
}
