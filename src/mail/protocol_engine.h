#pragma once

#include "session_types.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class ModemLink;

// The display text of a protocol step; the peer call goes into the texts of
// psCalling and psConnect.
QByteArray GetProStepName(TProStep step, const QByteArray &hisCallOnly);

// The protocol engine's state: the current step and the station's role.
// The steps' actions arrive with the engine itself; until then performing a
// step does nothing beyond reporting it. Main thread only.
class ProtocolEngine : public QObject
{
    Q_OBJECT

public:
    explicit ProtocolEngine(ModemLink &link, QObject *parent = nullptr);

    TProStep mainProStep = psIdle;

    // Sets the step without performing it; the windows follow proStepChanged.
    void ChangeStatePro(TProStep step);
    // Performs the current step's action for the current role.
    void DoProStep();
    QByteArray GetProStepName(TProStep step) const;

    // The role is read at the moment of use: the settings' server switch.
    void setServerRoleSource(std::function<bool()> isServer) { m_isServer = std::move(isServer); }
    bool isServerRole() const { return m_isServer && m_isServer(); }

signals:
    void proStepChanged(TProStep step);
    void proStepPerformed(TProStep step);

private:
    ModemLink &m_link;
    std::function<bool()> m_isServer;
};
