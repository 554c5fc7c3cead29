#pragma once

#include "hf_session.h"
#include "session_steps.h"

#include <QStringList>

#include <functional>
#include <utility>

// Stands in for the engine where session control is under test: keeps the
// step in the session record and reports each step it is asked to perform,
// without performing it.
class RecordingSteps final : public SessionSteps
{
public:
    explicit RecordingSteps(HfSession &hf)
        : m_hf(hf)
    {
    }

    TProStep mainProStep() const override { return m_hf.step(); }
    void ChangeStatePro(TProStep step) override { m_hf.setStep(step); }
    void DoProStep() override
    {
        if (performed)
            performed(m_hf.step());
    }
    void StepFailed(const QString &reason) override { failures.append(reason); }
    void setServerRoleSource(std::function<bool()> isServer) { m_hf.setServerRoleSource(std::move(isServer)); }

    std::function<void(TProStep)> performed;
    QStringList failures; // the reasons StepFailed was given

private:
    HfSession &m_hf;
};
