#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

// The HF mail session: its protocol step names, its record and the order in
// which the mail of a session goes. The mail layer owns all of it; the link
// below only reports what happened and asks the few facts it needs (through
// LinkReceiver).

enum TConType : quint8 { ctNil, ctOut, ctIn };

enum TMailOrder : quint8 { moPop3Smtp, moSmtpPop3, moPop3Only, moSmtpOnly };

enum TProStep : quint8 {
    psIdle,
    psCalling,
    psConnectMsg,
    psConnect,
    psLogin,
    psCTST,
    psCCHT1,
    psCCHT2,
    psMTC1,
    psMTC2,
    psMTCD1,
    psMTCD2,
    psMTC_E,
    psMLTC1,
    psMLTC2,
    psMLTC3,
    psMLTC4,
    psMTCL1,
    psMTCL2,
    psMTCLD,
    psMTS1,
    psMTS2,
    psMTSD,
    psMTS_E,
    psDisc,
    psDiscMsg,
};

// The state of one HF session.
struct TConData
{
    quint8 bytRxHeaderCnt = 0;
    QByteArray astrRxHeader;
    quint8 bytTxHeaderCnt = 0;
    QByteArray astrTxHeader;
    TConType ctDir = ctNil;
    bool bolConnected = false;
    bool bolServer = false;
    bool bolSamePrg = false;
    bool bolChatEncodeRun = false;
    QByteArray strVer;
    QByteArray strHisCallPath;
    QByteArray strHisCallOnly;
    QByteArray strMyCall;
    qint64 int64Hash = 0;
    qint32 intRxIst = 0;
    qint32 intTxMax = 0;
    qint32 intTxIst = 0;
    quint8 bytDiscTry = 0;
    quint8 bytBinDefMode = 0;
    qint32 intMsgNewOut = 0;
    qint32 intMsgNewIn = 0;
    QDateTime timGo;
    QDateTime timEnd;
    bool bolMarkDelete = false;
};

// The display text of a protocol step; the peer call goes into the texts of
// psCalling and psConnect.
QByteArray GetProStepName(TProStep step, const QByteArray &hisCallOnly);

// The mail order of a MailOrder setting value; none for a value outside the list.
std::optional<TMailOrder> MailOrderOf(int settingValue);

// The session record of the running HF session: its step, the caller's
// admission, the mail order it goes by, the station's role and what the user
// asked for and sees of it (T and C, the chat, the mail selection). Session
// control resets it at each link's start and end; the engine sets the step
// (ChangeStatePro); the protocol's parts (engine, receive processor,
// packages, work files) fill the rest in as the session goes on, each change
// through a named operation that tells the owner (the changed hook). Main
// thread.
class HfSession
{
public:
    TProStep step() const { return m_step; }
    void setStep(TProStep step)
    {
        m_step = step;
        changed();
    }

    // Called after every change of the record; the owner tells the windows
    // when what they show has changed.
    void setChangedHook(std::function<void()> hook) { m_changedHook = std::move(hook); }

    // The changes made while one lives reach the hook as one, at its end:
    // the windows never see half of an event (a connect without its step).
    class OneChange
    {
    public:
        explicit OneChange(HfSession &hf)
            : m_hf(hf)
        {
            ++m_hf.m_changeDepth;
        }
        ~OneChange()
        {
            if (--m_hf.m_changeDepth == 0 && std::exchange(m_hf.m_changePending, false))
                m_hf.changed();
        }
        OneChange(const OneChange &) = delete;
        OneChange &operator=(const OneChange &) = delete;

    private:
        HfSession &m_hf;
    };

    // --- what the user asked for and sees ---
    // T and C: a connection test or a chat on the next connect; one excludes
    // the other. They hold until the link ends.
    bool conTest() const { return m_conTest; }
    bool conChat() const { return m_conChat; }
    void setConRequests(bool test, bool chat)
    {
        m_conTest = test;
        m_conChat = chat;
        changed();
    }
    // The chat runs (from its start to the session's end).
    bool chatActive() const { return m_chatActive; }
    void setChatActive(bool active)
    {
        m_chatActive = active;
        changed();
    }
    // The client's mail selection: on show, and whether it may be sent.
    bool mailListShown() const { return m_mailListShown; }
    bool sendSelectEnabled() const { return m_sendSelectEnabled; }
    void setMailListShown(bool shown)
    {
        m_mailListShown = shown;
        changed();
    }
    void setSendSelectEnabled(bool enabled)
    {
        m_sendSelectEnabled = enabled;
        changed();
    }

    // The role is read at the moment of use: the settings' server switch.
    void setServerRoleSource(std::function<bool()> isServer) { m_isServer = std::move(isServer); }
    bool isServerRole() const { return m_isServer && m_isServer(); }

    // --- the caller's admission (server); a refusal also of the client's server ---
    bool peerIdentified() const { return m_peerIdentified; }
    bool loginAccepted() const { return m_loginAccepted; }
    bool peerRefused() const { return m_peerRefused; }
    void setPeerIdentified()
    {
        m_peerIdentified = true;
        changed();
    }
    void setLoginAccepted(bool accepted)
    {
        m_loginAccepted = accepted;
        changed();
    }
    void setPeerRefused()
    {
        m_peerRefused = true;
        changed();
    }
    void resetAdmission()
    {
        m_peerIdentified = false;
        m_loginAccepted = false;
        m_peerRefused = false;
        changed();
    }

    // The record of the running session; each change goes through the
    // operations below, so the windows hear of every one of them.
    const TConData &con() const { return m_con; }

    // --- the calls and the link ---
    // This station's call, as the link starts host mode with it.
    void setMyCall(const QByteArray &call);
    // The peer: its call with the path, and the call alone.
    void setPeer(const QByteArray &path, const QByteArray &callOnly);
    void setDirection(TConType direction);
    // The link to the peer came up at since.
    void setConnected(const QDateTime &since);
    void setLinkEnd(const QDateTime &at);
    // Counts a press of Disconnect (up to 255); the count after it.
    quint8 countDisconnectPress();

    // --- what the peer told ---
    // One byte of the connect header that leads the peer's data (Rx) or this
    // station's own echoed data (Tx): the first byte is the header's length.
    // Whether the byte belonged to the header.
    bool takeRxHeaderByte(char byte);
    bool takeTxHeaderByte(char byte);
    void setSessionKey(qint64 key);
    void setPeerVersion(const QByteArray &version);
    // The peer sent an identity line; sameProgram: one of this program's.
    void notePeerIdentityLine(bool sameProgram);

    // --- the mail of the session ---
    void setPackageMode(quint8 mode);
    void setMsgNewOut(qint32 count);
    void setMsgNewIn(qint32 count);
    void setMarkDelete(bool markDelete);

    TMailOrder mailOrder() const { return m_mailOrder; }
    void setMailOrder(TMailOrder order)
    {
        m_mailOrder = order;
        changed();
    }

    // The per-link reset: everything of the ended session goes (the chat and
    // the mail selection too); the call of this station, the direction, the
    // times, T and C stay.
    void resetForLink();
    // Whether a link is being set up or is up (a call placed or a connect reported).
    bool linkUp() const { return m_con.ctDir == ctOut || m_con.ctDir == ctIn; }

    // --- what the link reports ---
    // Data-channel bytes received while the link is connected.
    void countReceived(qsizetype bytes);
    // Echoed bytes count up to what was written, never beyond.
    void countEchoed(qsizetype bytes);
    void countWritten(qsizetype bytes);
    // A disconnect emptied the send queue: the unsent bytes are written off.
    void writeOffUnsent();

    // After an outgoing connect the modem echoes a line of its own first.
    bool hideFirstTxEchoLine() const { return m_hideFirstTxEchoLine; }
    void setHideFirstTxEchoLine(bool hide)
    {
        m_hideFirstTxEchoLine = hide;
        changed();
    }

private:
    friend struct HfSessionProbe; // tests set up a record as it stands mid-session

    bool takeHeaderByte(quint8 &length, QByteArray &header, char byte);
    void changed()
    {
        if (m_changeDepth > 0)
            m_changePending = true;
        else if (m_changedHook)
            m_changedHook();
    }

    std::function<void()> m_changedHook;
    int m_changeDepth = 0;
    bool m_changePending = false;
    TProStep m_step = psIdle;
    bool m_conTest = false;
    bool m_conChat = false;
    bool m_chatActive = false;
    bool m_mailListShown = false;
    bool m_sendSelectEnabled = false;
    std::function<bool()> m_isServer;
    bool m_peerIdentified = false;
    bool m_loginAccepted = false;
    bool m_peerRefused = false;
    TConData m_con;
    bool m_hideFirstTxEchoLine = false;
    TMailOrder m_mailOrder = moPop3Smtp;
};
