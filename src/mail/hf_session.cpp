/*
 * Turns a stored setting value into a mail order, and clears a session's per-connection state
 * before a new link.
 */
#include "hf_session.h"

std::optional<TMailOrder> MailOrderOf(int settingValue)
{
    // Both ends are inclusive: a value below moPop3Smtp or above moSmtpOnly gives nothing.
    if (settingValue >= moPop3Smtp && settingValue <= moSmtpOnly)
        return static_cast<TMailOrder>(settingValue);
    return std::nullopt;
}

void HfSession::resetForLink()
{
    // Counters, headers and the remote call and version start from zero or empty; fields not named
    // here keep their values.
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
}
