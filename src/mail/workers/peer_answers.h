#pragma once

#include <QByteArray>
#include <QtGlobal>

// The numbered error answers to the HF peer as the workers give them: the
// protocol implements it and hands it in, so the workers need nothing of it.
class PeerAnswers
{
public:
    // Free text for the peer: the detail lines alone, no answer line.
    static constexpr qint32 kFreeText = 2;

    // Logs the error and, when bolHfTx, sends it to the peer; safe from any thread.
    virtual void AddKdxAnsErr(qint32 intErrorCode, const QByteArray &strAdd, bool bolHfTx) = 0;

protected:
    ~PeerAnswers() = default;
};
