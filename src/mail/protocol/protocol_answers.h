#pragma once

#include "peer_answers.h"

#include <QByteArray>
#include <QObject>
#include <QtGlobal>

#include <optional>

class HfSession;
class ModemLink;

// The numbered answers one station gives the other: "ans:100" for success,
// and for an error one "ERROR <code>: <fixed text> <detail line>" per line of
// detail followed by "ans:<code>". Errors are always logged, a row per detail
// line; they reach the peer only when asked and only while the session has a
// direction, and a detail line too long for the peer to read whole goes to it
// in pieces.
class ProtocolAnswers : public QObject, public PeerAnswers
{
    Q_OBJECT

public:
    static constexpr qint32 kAnsOk = 100;
    // What a station of this program reads of one error line of its peer
    // (without its CR); a longer detail line goes to the peer in pieces.
    static constexpr qsizetype kMaxErrorLineRead = 400;

    ProtocolAnswers(ModemLink &link, const HfSession &hf, QObject *parent = nullptr);

    // Main thread.
    void AddKdxAnsOk();
    // Safe from any thread: a call from another thread is handed to the main
    // thread, in the order that thread made its calls (together with its
    // ModemLink::AddKdxConnectedStr lines).
    void AddKdxAnsErr(qint32 intErrorCode, const QByteArray &strAdd, bool bolHfTx) override;
    void AddKdxAnsErr(qint32 intErrorCode, bool bolHfTx) { AddKdxAnsErr(intErrorCode, QByteArray(), bolHfTx); }

    // The code's fixed text; the texts of 9005 to 9007 name the peer call of
    // the current session.
    QByteArray ErrorCodeText(qint32 code) const;
    static QByteArray ErrorCodeText(qint32 code, const QByteArray &hisCallOnly);

    // An error line as the peer sends it: its code and its detail (without
    // the fixed text, which the peer's texts of 9005 to 9007 give with this
    // station's call). Nothing for any other line.
    struct ErrorLine
    {
        qint32 code = 0;
        QByteArray detail;
    };
    static std::optional<ErrorLine> ReadErrorLine(const QByteArray &line, const QByteArray &ownCall);

private:
    void addKdxAnsErrHere(qint32 code, const QByteArray &detail, bool toPeer);

    ModemLink &m_link;
    const HfSession &m_hf;
};
