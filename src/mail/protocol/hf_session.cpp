#include "hf_session.h"

std::optional<TMailOrder> MailOrderOf(int settingValue)
{
    if (settingValue >= moPop3Smtp && settingValue <= moSmtpOnly)
        return static_cast<TMailOrder>(settingValue);
    return std::nullopt;
}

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
