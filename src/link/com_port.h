#pragma once

#include "link_transport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <stdexcept>

class QSerialPort;

enum TParity : quint8 { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TStopBit : quint8 { sbONE, sbONE5, sbTWO };
enum TReceiveMode : quint8 { rmRAW, rmTERM };
enum THandshakeMode : quint8 { hmOFF, hmSOFT, hmHARD };

// The component's error: a device that can't be opened, a bad terminator text.
class EComError : public std::runtime_error
{
public:
    explicit EComError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }
    // The lines after the first, one sentence each: why the device didn't open.
    QStringList reasons() const { return m_message.split(QLatin1Char('\r')).mid(1); }

private:
    QString m_message;
};

// One serial port, opened by its COM number ("COM7"), living on the main
// thread: writes never block and keep their order, received bytes and line
// changes arrive through the callback and the signals below, all on the main
// thread. The port is opened exclusively, by a lock that ends with the
// process (a killed program leaves the device free). Line settings and the
// handshake take effect at Open.
class TComPort : public QObject, public LinkTransport
{
    Q_OBJECT

public:
    using TReceiveProc = std::function<void(const QByteArray &Data)>;

    static constexpr const char *kCannotOpenText = "TCOMPORT : cannot open ";
    static constexpr const char *kDeviceLostText = "Device removed or hung up";
    static constexpr const char *kIllegalTerminatorText =
        "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
    static constexpr const char *kEmptyTerminatorText = "Terminator string cannot be empty!";

    explicit TComPort(QObject *parent = nullptr);
    ~TComPort() override;

    QString Port() const { return m_port; }
    void setPort(const QString &port) { m_port = port; }
    bool PortOpen() const { return m_open; }
    quint32 Baud() const { return m_baud; }
    void setBaud(quint32 baud) { m_baud = baud; }
    quint8 DataBits() const { return m_dataBits; }
    void setDataBits(quint8 bits) { m_dataBits = bits; }
    TParity Parity() const { return m_parity; }
    void setParity(TParity parity) { m_parity = parity; }
    TStopBit StopBits() const { return m_stopBits; }
    void setStopBits(TStopBit stopBits) { m_stopBits = stopBits; }
    // The Linux tty driver has queues of its own size; these are kept for the settings only.
    quint32 WinQSizeIn() const { return m_winQSizeIn; }
    void setWinQSizeIn(quint32 size) { m_winQSizeIn = size; }
    quint32 WinQSizeOut() const { return m_winQSizeOut; }
    void setWinQSizeOut(quint32 size) { m_winQSizeOut = size; }
    TReceiveMode ReceiveMode() const { return m_receiveMode; }
    void setReceiveMode(TReceiveMode mode) { m_receiveMode = mode; }
    THandshakeMode HandshakeMode() const { return m_handshakeMode; }
    void setHandshakeMode(THandshakeMode mode) { m_handshakeMode = mode; }

    QByteArray Terminator() const { return m_terminator; }
    // "#13#10" for CR LF. Setting a bad text raises EComError.
    QString TerminatorText() const;
    void setTerminatorText(const QString &text);

    // Called with every received chunk (raw), or with every complete
    // terminated piece. An exception it raises is caught here and reported
    // through callbackFailed; delivery goes on.
    void setReceiveCallBack(TReceiveProc callback) { m_receiveCallBack = std::move(callback); }

    // The device path the port name stands for; empty when it has none.
    QString devicePath() const;

    // Raises EComError when the device can't be opened; nothing when open.
    void Open();
    void Close();
    void Send(const QByteArray &Data);
    qint64 SendByteBuf(const char *buffer, qint64 count);
    // Writes what waits in the send buffer now, without waiting: Close drops it.
    void Flush();
    void SetDTR(bool state);
    void SetRTS(bool state);
    // The DTR and RTS states last set on the open port (Open raises both with
    // the handshake off). What was asked for: a device without modem lines (a
    // pseudo-terminal) refuses the change quietly.
    bool DtrState() const { return m_dtr; }
    bool RtsState() const { return m_rts; }

    // LinkTransport
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override { Send(bytes); }

    static QString ParityToStr(TParity parity);
    static TParity StrToParity(const QString &text);
    static QString StopbToStr(TStopBit stopBits);
    static TStopBit StrToStopb(const QString &text);

    // The lines after the first of the open error, what is wrong first: the
    // port's link in the program folder when it is missing or leads nowhere,
    // then the system's reason with the device, then, for a device closed to
    // this user, what opens it.
    QStringList failureReasons(int errorNumber, const QString &device) const;

signals:
    void OnPortOpen();
    void OnTx();
    void OnPortClose();
    // Status: the line's new state (true = on).
    void OnCTSChanged(bool Status);
    void OnDSRChanged(bool Status);
    void OnRLSDChanged(bool Status);
    void OnRingChanged(bool Status);
    // The driver counted a framing, parity, overrun or break condition.
    void OnError();
    // The device went away while open (unplugged, far end closed); the port
    // has been closed quietly and OnPortClose fired.
    void deviceLost(const QString &reason);
    // A callback or handler raised; the message is its text.
    void callbackFailed(const QString &message);

private:
    static int takeDeviceLock(const QString &target);
    // The lines that name another user's lock file left by a program that
    // has ended, when that is what keeps the device closed.
    static std::optional<QStringList> staleLockReasons(const QString &target);
    QString linkPath() const;
    QString noDeviceHint() const;
    QStringList noDeviceReasons() const;
    void applyLineSettings();
    void applyHandshakeLines();
    void onReadyRead();
    void deliver(const QByteArray &bytes);
    void callReceiveCallBack(const QByteArray &data);
    void onPortError(int error);
    void loseDevice();
    void pollLineState();
    void closePort(bool fireEvent);
    template<typename F> void guarded(F &&call);

    QSerialPort *m_serial = nullptr;
    QTimer m_lineStateTimer;
    QString m_port = QStringLiteral("COM1");
    QString m_openDevice;
    int m_lockFd = -1; // the device's lock while open
    bool m_open = false;
    bool m_losing = false;
    bool m_dtr = false;
    bool m_rts = false;
    quint32 m_baud = 9600;
    quint8 m_dataBits = 8;
    TParity m_parity = ptNONE;
    TStopBit m_stopBits = sbONE;
    quint32 m_winQSizeIn = 8192;
    quint32 m_winQSizeOut = 8192;
    TReceiveMode m_receiveMode = rmTERM;
    THandshakeMode m_handshakeMode = hmOFF;
    QByteArray m_terminator = QByteArrayLiteral("\r\n");
    QByteArray RxBuf;
    TReceiveProc m_receiveCallBack;
    // Modem lines and error counts of the last poll; the poll stops for
    // what the device can't report (pseudo-terminals report neither).
    int m_modemLines = -1;
    std::optional<quint64> m_errorCount;
    bool m_modemLinesReadable = false;
    bool m_errorCountReadable = false;
};
