#include "com_port.h"

#include "device_access.h"
#include "device_lock_file.h"
#include "port_enumeration.h"

#include <QFileInfo>
#include <QPointer>
#include <QSerialPort>
#include <QtDebug>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kLineStatePollMs = 100;
constexpr char kLineBreak = '\r';

const std::array<const char *, 5> kParityNames{"ptNONE", "ptODD", "ptEVEN", "ptMARK", "ptSPACE"};
const std::array<const char *, 3> kStopBitNames{"sbONE", "sbONE5", "sbTWO"};

// The enumeration value of a name; the first value for an unknown name.
template<size_t N>
int indexOfName(const std::array<const char *, N> &names, const QString &text)
{
    for (size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return 0;
}

QSerialPort::Parity qtParity(TParity parity)
{
    switch (parity) {
    case ptODD: return QSerialPort::OddParity;
    case ptEVEN: return QSerialPort::EvenParity;
    case ptMARK: return QSerialPort::MarkParity;
    case ptSPACE: return QSerialPort::SpaceParity;
    case ptNONE: break;
    }
    return QSerialPort::NoParity;
}

// Linux has no 1.5 stop bits; a UART sends 1.5 when asked for two at five
// data bits, which is where 1.5 is used.
QSerialPort::StopBits qtStopBits(TStopBit stopBits)
{
    return stopBits == sbONE ? QSerialPort::OneStop : QSerialPort::TwoStop;
}

QSerialPort::DataBits qtDataBits(quint8 bits)
{
    switch (bits) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
}

QSerialPort::FlowControl qtFlowControl(THandshakeMode mode)
{
    switch (mode) {
    case hmSOFT: return QSerialPort::SoftwareControl;
    case hmHARD: return QSerialPort::HardwareControl;
    case hmOFF: break;
    }
    return QSerialPort::NoFlowControl;
}

bool meansDeviceGone(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError
        || error == QSerialPort::WriteError;
}

QString deviceReason(const QString &reason, const QString &devicePath)
{
    return reason + QStringLiteral(" (") + devicePath + QLatin1Char(')');
}

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace

TComPort::TComPort(QObject *parent)
    : QObject(parent)
    , m_serial(new QSerialPort(this))
{
    m_lineStateTimer.setInterval(kLineStatePollMs);
    connect(&m_lineStateTimer, &QTimer::timeout, this, [this] { guarded([this] { pollLineState(); }); });
    connect(m_serial, &QSerialPort::readyRead, this, [this] { guarded([this] { onReadyRead(); }); });
    connect(m_serial, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onPortError(error); });
}

TComPort::~TComPort()
{
    m_serial->disconnect(this);
    closePort(false);
}

QString TComPort::TerminatorText() const
{
    QString text;
    for (char c : m_terminator)
        text += QLatin1Char('#') + QString::number(static_cast<quint8>(c));
    return text;
}

void TComPort::setTerminatorText(const QString &text)
{
    m_terminator.clear();
    QString rest = text.mid(1); // the leading "#"
    while (!rest.isEmpty()) {
        const qsizetype hash = rest.indexOf(QLatin1Char('#'));
        const QString piece = hash < 0 ? rest : rest.left(hash);
        rest = hash < 0 ? QString() : rest.mid(hash + 1);
        bool isNumber = !piece.isEmpty();
        for (QChar c : piece)
            isNumber = isNumber && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int code = isNumber ? piece.toInt(&isNumber) : -1;
        if (!isNumber || code > 255) {
            m_terminator = QByteArrayLiteral("\r\n");
            throw EComError(QString::fromLatin1(kIllegalTerminatorText));
        }
        m_terminator.append(static_cast<char>(code));
    }
    if (m_terminator.isEmpty())
        throw EComError(QString::fromLatin1(kEmptyTerminatorText));
}

QString TComPort::devicePath() const
{
    return ComPortDevicePath(ComPortNumberOfName(m_port));
}

QString TComPort::linkPath() const
{
    return ComPortLinkPath(ComPortNumberOfName(m_port));
}

// No number chosen yet (a first start): what the numbers stand for, so that
// the user knows where the modem goes, not only that nothing is there.
QStringList TComPort::noDeviceReasons() const
{
    QStringList reasons;
    if (m_port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && ComPortNumberOfName(m_port) < 1) {
        reasons << QStringLiteral("No COM port chosen (%1): choose one in SETUP.").arg(m_port)
                << QStringLiteral("COM n is the link %1/comN.").arg(ComPortLinkFolder())
                << QStringLiteral("Link it to the modem or the simulator's pty.");
    }
    reasons << deviceReason(systemText(ENODEV), noDeviceHint());
    return reasons;
}

QString TComPort::noDeviceHint() const
{
    QString hint = QStringLiteral("no device for ") + m_port;
    const QString link = linkPath();
    if (!link.isEmpty())
        hint += QStringLiteral("; link ") + link + QStringLiteral(" to one");
    return hint;
}

// Without its link a COM number stands for a default device, which is seldom
// the one meant; a link whose device is gone is mostly an old simulator pty.
// Either way the link is what is wrong, so it comes first, with what belongs
// there. A device the user may not open needs its right whether a link led
// there or not.
QStringList TComPort::failureReasons(int errorNumber, const QString &device) const
{
    QStringList reasons;
    const QString link = linkPath();
    const QFileInfo linkInfo(link);
    // Short enough for the event list's row: the README tells the by-id names.
    const QString target = QStringLiteral(" the modem or the simulator's pty.");
    QString systemReason = systemText(errorNumber) + QStringLiteral(" (") + device;
    if (!link.isEmpty() && !linkInfo.isSymLink() && !linkInfo.exists()) {
        reasons << QStringLiteral("No link %1 for %2.").arg(link, m_port) << QStringLiteral("Link it to") + target;
        systemReason += QStringLiteral(", ") + m_port + QStringLiteral(" without its link");
    } else if (linkInfo.isSymLink() && errorNumber == ENOENT) {
        reasons << QStringLiteral("The link %1 leads to no device.").arg(link) << QStringLiteral("Point it to") + target;
    }
    reasons << systemReason + QLatin1Char(')');
    if (errorNumber == EACCES || errorNumber == EPERM) {
        const QString advice = DeviceAccessAdvice(device, ProcessIdentity::current());
        if (!advice.isEmpty())
            reasons << advice;
    }
    return reasons;
}

// Qt's lock file of a killed program is cleared by the next program of the
// same user; another user's stays and shuts this one out until it is
// removed, though nothing holds the device.
std::optional<QStringList> TComPort::staleLockReasons(const QString &target)
{
    const std::optional<DeviceLockFile> lock = DeviceLockFile::of(target);
    if (!lock || lock->holderAlive() || lock->removableBy(::geteuid()))
        return std::nullopt;
    return QStringList{
        // Short enough for the event list's row: the file is what to act on.
        QStringLiteral("Stale lock of %1 (process %2): %3")
            .arg(lock->ownerName(), QString::number(lock->holderPid()), lock->path()),
        (lock->owner() == 0 ? QStringLiteral("As root") : QStringLiteral("As root or ") + lock->ownerName())
            + QStringLiteral(": rm ") + lock->path()};
}

// A descriptor of the device holding an exclusive flock: the usual lock of a
// serial device among programs, and it ends with the process however it
// ends. -1 with errno set (EBUSY while another program holds it).
int TComPort::takeDeviceLock(const QString &target)
{
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void TComPort::Open()
{
    if (m_open)
        return;
    const QString cannotOpen = QString::fromLatin1(kCannotOpenText) + m_port + kLineBreak;
    const auto failed = [&](const QStringList &reasons) {
        return EComError(cannotOpen + reasons.join(QLatin1Char(kLineBreak)));
    };
    const QString device = devicePath();
    if (device.isEmpty())
        throw failed(noDeviceReasons());
    // The real device, so that every name of one device shares its lock.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        throw failed(failureReasons(ENOENT, device));
    if (::access(QFile::encodeName(target).constData(), R_OK | W_OK) != 0)
        throw failed(failureReasons(errno, device));

    const int lock = takeDeviceLock(target);
    if (lock < 0)
        throw failed(failureReasons(errno, device));

    m_serial->clearError();
    m_serial->setPortName(target);
    applyLineSettings();
    if (!m_serial->open(QIODevice::ReadWrite)) {
        ::close(lock);
        // The device is there and ours to use, so a refused lock or
        // exclusive open means another program holds it.
        const bool inUse = m_serial->error() == QSerialPort::PermissionError;
        QStringList reasons = inUse ? failureReasons(EBUSY, device)
                                    : QStringList{deviceReason(m_serial->errorString(), device)};
        if (inUse)
            reasons = staleLockReasons(target).value_or(reasons);
        m_serial->clearError();
        throw failed(reasons);
    }
    // Qt marks the terminal exclusive. That mark stays on the device after
    // a killed program for as long as another process holds its other end
    // (a modem simulator, a network serial bridge), and then only root may
    // open it again; the lock taken above ends with this process instead.
    ::ioctl(m_serial->handle(), TIOCNXCL);
    m_lockFd = lock;
    m_serial->clear(QSerialPort::AllDirections);
    applyHandshakeLines();
    m_serial->clearError();
    m_openDevice = device;
    RxBuf.clear(); // a partial piece of an earlier session must not prefix new data
    m_losing = false;
    m_open = true;

    m_modemLines = -1;
    m_errorCount.reset();
    m_modemLinesReadable = true;
    m_errorCountReadable = true;
    pollLineState();
    if (m_modemLinesReadable || m_errorCountReadable)
        m_lineStateTimer.start();
    guarded([this] { emit OnPortOpen(); });
}

void TComPort::applyLineSettings()
{
    m_serial->setBaudRate(static_cast<qint32>(qMin<quint32>(m_baud, INT32_MAX)));
    m_serial->setDataBits(qtDataBits(m_dataBits));
    m_serial->setParity(qtParity(m_parity));
    m_serial->setStopBits(qtStopBits(m_stopBits));
    m_serial->setFlowControl(qtFlowControl(m_handshakeMode));
}

// Linux has no DTR handshake: with the handshake off DTR is simply on. With the
// hardware handshake the driver drives RTS. Devices without modem lines (a
// pseudo-terminal) refuse both quietly.
void TComPort::applyHandshakeLines()
{
    m_serial->setDataTerminalReady(true);
    m_dtr = true;
    if (m_handshakeMode == hmOFF)
        m_serial->setRequestToSend(true);
    else if (m_handshakeMode == hmSOFT)
        m_serial->setRequestToSend(false);
    m_rts = m_handshakeMode != hmSOFT;
}

void TComPort::Close()
{
    closePort(true);
}

void TComPort::closePort(bool fireEvent)
{
    if (!m_open)
        return;
    m_open = false;
    m_lineStateTimer.stop();
    // What was written just before must still leave: closing drops the
    // port's own buffer (a de-initialisation under STOP ends with a close).
    m_serial->flush();
    m_serial->close();
    m_serial->clearError();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    if (fireEvent)
        guarded([this] { emit OnPortClose(); });
}

void TComPort::Send(const QByteArray &Data)
{
    SendByteBuf(Data.constData(), Data.size());
}

qint64 TComPort::SendByteBuf(const char *buffer, qint64 count)
{
    qint64 written = 0;
    if (m_open && count > 0)
        written = qMax<qint64>(0, m_serial->write(buffer, count));
    guarded([this] { emit OnTx(); });
    return written;
}

void TComPort::Flush()
{
    if (m_open)
        m_serial->flush();
}

void TComPort::SetDTR(bool state)
{
    if (m_open) {
        m_serial->setDataTerminalReady(state);
        m_serial->clearError();
        m_dtr = state;
    }
}

void TComPort::SetRTS(bool state)
{
    if (m_open && m_serial->flowControl() != QSerialPort::HardwareControl) {
        m_serial->setRequestToSend(state);
        m_serial->clearError();
        m_rts = state;
    }
}

QString TComPort::ParityToStr(TParity parity)
{
    return QString::fromLatin1(kParityNames.at(parity));
}

TParity TComPort::StrToParity(const QString &text)
{
    return static_cast<TParity>(indexOfName(kParityNames, text));
}

QString TComPort::StopbToStr(TStopBit stopBits)
{
    return QString::fromLatin1(kStopBitNames.at(stopBits));
}

TStopBit TComPort::StrToStopb(const QString &text)
{
    return static_cast<TStopBit>(indexOfName(kStopBitNames, text));
}

void TComPort::onReadyRead()
{
    const QByteArray bytes = m_serial->readAll();
    if (m_open && m_receiveCallBack)
        deliver(bytes);
}

// Every complete piece of a chunk is delivered now; only an unfinished one
// waits in RxBuf for the next chunk.
void TComPort::deliver(const QByteArray &bytes)
{
    if (m_receiveMode == rmRAW) {
        if (!bytes.isEmpty())
            callReceiveCallBack(bytes);
        return;
    }
    RxBuf.append(bytes);
    if (m_terminator.isEmpty())
        return;
    QPointer<TComPort> alive(this);
    qsizetype end;
    while (alive && m_open && (end = RxBuf.indexOf(m_terminator)) >= 0) {
        const QByteArray piece = RxBuf.left(end + m_terminator.size());
        RxBuf.remove(0, piece.size());
        callReceiveCallBack(piece);
    }
}

void TComPort::callReceiveCallBack(const QByteArray &data)
{
    guarded([this, &data] { m_receiveCallBack(data); });
}

void TComPort::onPortError(int error)
{
    if (!m_open || m_losing || !meansDeviceGone(static_cast<QSerialPort::SerialPortError>(error)))
        return;
    // Close from the event loop, not from inside the port's own handler.
    m_losing = true;
    QMetaObject::invokeMethod(this, [this] { guarded([this] { loseDevice(); }); }, Qt::QueuedConnection);
}

void TComPort::loseDevice()
{
    if (!m_open || !m_losing)
        return;
    // Qt's error text after a hang-up carries a stale reason; say what happened.
    const QString reason = QString::fromLatin1(kDeviceLostText) + QStringLiteral(" (") + m_openDevice + QLatin1Char(')');
    closePort(true);
    m_losing = false;
    emit deviceLost(reason);
}

// Linux reports modem-line changes and line errors only to a waiting thread
// (TIOCMIWAIT); a short poll on the main thread gives the same events.
void TComPort::pollLineState()
{
    if (!m_open)
        return;
    const int fd = m_serial->handle();
    if (m_modemLinesReadable) {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) != 0) {
            m_modemLinesReadable = false;
        } else {
            const int changed = m_modemLines < 0 ? 0 : (lines ^ m_modemLines);
            m_modemLines = lines;
            if (changed & TIOCM_CTS)
                emit OnCTSChanged(lines & TIOCM_CTS);
            if (changed & TIOCM_DSR)
                emit OnDSRChanged(lines & TIOCM_DSR);
            if (changed & TIOCM_CAR)
                emit OnRLSDChanged(lines & TIOCM_CAR);
            if (changed & TIOCM_RNG)
                emit OnRingChanged(lines & TIOCM_RNG);
        }
    }
    if (m_errorCountReadable) {
        serial_icounter_struct counts{};
        if (::ioctl(fd, TIOCGICOUNT, &counts) != 0) {
            m_errorCountReadable = false;
        } else {
            const quint64 errors = quint64(counts.frame) + quint64(counts.overrun) + quint64(counts.parity)
                + quint64(counts.brk) + quint64(counts.buf_overrun);
            const bool counted = m_errorCount.has_value() && errors != *m_errorCount;
            m_errorCount = errors;
            if (counted)
                emit OnError();
        }
    }
    if (!m_modemLinesReadable && !m_errorCountReadable)
        m_lineStateTimer.stop();
}

template<typename F>
void TComPort::guarded(F &&call)
{
    QString failure;
    try {
        call();
        return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    qWarning().noquote() << "TComPort" << m_port << "callback raised:" << failure;
    try {
        emit callbackFailed(failure);
    } catch (...) {
        qWarning().noquote() << "TComPort" << m_port << "callbackFailed handler raised";
    }
}
