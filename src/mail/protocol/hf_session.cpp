/*
 * Maps setting values to a mail order and protocol steps to display text, and gives HfSession's
 * mutating operations over its TConData record. Every operation writes its fields and then calls
 * changed(), so the owner's hook runs after each one, or once at the end of an open OneChange. The
 * receive and transmit header counters share one parser, takeHeaderByte. Four counters track the
 * link: received bytes count only while connected, written bytes raise intTxMax, and echoed bytes
 * raise intTxIst but never past intTxMax.
 */
#include "hf_session.h"

// Relies on the enum's order: 2 gives moPop3Only, while 4 or -1 gives nullopt.
std::optional<TMailOrder> MailOrderOf(int settingValue)
{
    if (settingValue >= moPop3Smtp && settingValue <= moSmtpOnly)
        return static_cast<TMailOrder>(settingValue);
    return std::nullopt;
}

// The fallback after the switch catches a step cast from an integer outside the enum, e.g. 30
// gives "UNKNOWN PROGRAM STATE (30)".
QByteArray GetProStepName(TProStep step, const QByteArray &hisCallOnly)
{
    switch (step) {
    case psIdle: return "IDLE";
    case psCalling: return "CALLING [CON>" + hisCallOnly + "]";
    case psConnectMsg: return "CONNECT MSG";
    case psConnect: return "CONNECTED TO " + hisCallOnly;
    case psLogin: return "LOGIN";
    case psCTST: return "ACCESS TEST";
    case psCCHT1: return "CHAT MODE BUILD";
    case psCCHT2: return "CHAT MODE ACTIVE";
    case psMTC1: return "MAIL TO CLIENT READ";
    case psMTC2: return "MAIL TO CLIENT SEND";
    case psMTCD1: return "MAIL TO CLIENT DELETE GO";
    case psMTCD2: return "MAIL TO CLIENT DELETE FINISH";
    case psMTC_E: return "MAIL TO CLIENT END";
    case psMLTC1: return "MAIL LIST TO CLIENT";
    case psMLTC2: return "MAIL LIST TO CLIENT SEND";
    case psMLTC3: return "MAIL LIST TO CLIENT SELECT";
    case psMLTC4: return "MAIL ACTION LIST TO SERVER";
    case psMTCL1: return "MAIL TO CLIENT LIST READ";
    case psMTCL2: return "MAIL TO CLIENT LIST SEND";
    case psMTCLD: return "MAIL TO CLIENT LIST DELETE";
    case psMTS1: return "MAIL TO SERVER - SEND SMTP";
    case psMTS2: return "MAIL TO SERVER - FINISH";
    case psMTSD: return "MAIL TO SERVER DELETE";
    case psMTS_E: return "MAIL TO SERVER END";
    case psDisc: return "DISCONNECT";
    case psDiscMsg: return "DISCONNECT MSG";
    }
    return "UNKNOWN PROGRAM STATE (" + QByteArray::number(static_cast<int>(step)) + ")";
}

void HfSession::resetForLink()
{
    TConData &con = m_con;
    con.bolChatEncodeRun = false;
    con.bolConnected = false;
    con.bolServer = false;
    con.bolSamePrg = false;
    // Zeroing the header counts makes the next byte of each direction read as a new header's
    // length.
    con.bytRxHeaderCnt = 0;
    con.astrRxHeader.clear();
    con.bytTxHeaderCnt = 0;
    con.astrTxHeader.clear();
    con.strVer.clear();
    con.strHisCallOnly.clear();
    con.strHisCallPath.clear();
    con.int64Hash = 0;
    con.intTxMax = 0;
    con.intTxIst = 0;
    con.intRxIst = 0;
    con.bytDiscTry = 0;
    con.intMsgNewIn = 0;
    con.intMsgNewOut = 0;
    con.bolMarkDelete = false;
    m_chatActive = false;
    m_mailListShown = false;
    m_sendSelectEnabled = false;
    changed();
}

void HfSession::setMyCall(const QByteArray &call)
{
    m_con.strMyCall = call;
    changed();
}

void HfSession::setPeer(const QByteArray &path, const QByteArray &callOnly)
{
    m_con.strHisCallPath = path;
    m_con.strHisCallOnly = callOnly;
    changed();
}

void HfSession::setDirection(TConType direction)
{
    m_con.ctDir = direction;
    changed();
}

void HfSession::setConnected(const QDateTime &since)
{
    m_con.timGo = since;
    m_con.bolConnected = true;
    changed();
}

void HfSession::setLinkEnd(const QDateTime &at)
{
    m_con.timEnd = at;
    changed();
}

quint8 HfSession::countDisconnectPress()
{
    // Stops at 255 so the quint8 count does not wrap back to 0.
    if (m_con.bytDiscTry < 255)
        ++m_con.bytDiscTry;
    changed();
    return m_con.bytDiscTry;
}

// The header's first byte is its length; the header is complete once that
// many bytes follow it.
bool HfSession::takeHeaderByte(quint8 &length, QByteArray &header, char byte)
{
    // For a nonzero length byte 7: the first call stores 7 and appends it (size 1). Calls two to
    // eight append the seven header bytes (size 8) and return true. The ninth call finds 8 > 7 and
    // returns false without appending, so that byte is data.
    const bool complete = header.size() > length;
    // True only on the first byte, while no length has been stored yet.
    const bool lengthSet = length == 0;
    if (lengthSet)
        length = static_cast<quint8>(byte);
    if (!complete)
        header.append(byte);
    // A byte past the complete header changes nothing, so the hook is not called for it.
    if (lengthSet || !complete)
        changed();
    return !complete;
}

bool HfSession::takeRxHeaderByte(char byte)
{
    return takeHeaderByte(m_con.bytRxHeaderCnt, m_con.astrRxHeader, byte);
}

bool HfSession::takeTxHeaderByte(char byte)
{
    return takeHeaderByte(m_con.bytTxHeaderCnt, m_con.astrTxHeader, byte);
}

void HfSession::setSessionKey(qint64 key)
{
    m_con.int64Hash = key;
    changed();
}

void HfSession::setPeerVersion(const QByteArray &version)
{
    m_con.strVer = version;
    changed();
}

void HfSession::notePeerIdentityLine(bool sameProgram)
{
    m_con.bolServer = true;
    if (sameProgram)
        m_con.bolSamePrg = true;
    changed();
}

void HfSession::setPackageMode(quint8 mode)
{
    m_con.bytBinDefMode = mode;
    changed();
}

void HfSession::setMsgNewOut(qint32 count)
{
    m_con.intMsgNewOut = count;
    changed();
}

void HfSession::setMsgNewIn(qint32 count)
{
    m_con.intMsgNewIn = count;
    changed();
}

void HfSession::setMarkDelete(bool markDelete)
{
    m_con.bolMarkDelete = markDelete;
    changed();
}

void HfSession::countReceived(qsizetype bytes)
{
    // Only a link's bytes count: what a peer still sends after a hard
    // disconnect belongs to no session, neither the ended one nor the next.
    if (!m_con.bolConnected)
        return;
    m_con.intRxIst += static_cast<qint32>(bytes);
    changed();
}

void HfSession::countEchoed(qsizetype bytes)
{
    // Caps at what was written: with intTxIst 90, intTxMax 100 and 20 bytes echoed, the result is
    // 100.
    m_con.intTxIst = qMin(m_con.intTxIst + static_cast<qint32>(bytes), m_con.intTxMax);
    changed();
}

void HfSession::countWritten(qsizetype bytes)
{
    // Each byte handed to the modem raises the ceiling that countEchoed stops at.
    m_con.intTxMax += static_cast<qint32>(bytes);
    changed();
}

void HfSession::writeOffUnsent()
{
    // After this, intTxIst equals intTxMax, so later echoes cannot raise intTxIst any further.
    m_con.intTxMax = m_con.intTxIst;
    changed();
}
