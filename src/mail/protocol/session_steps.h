#pragma once

#include "hf_session.h"

#include <QString>

// The protocol steps as session control moves them at a link's start and end
// and when a worker ends: the engine implements it.
class SessionSteps
{
public:
    virtual ~SessionSteps() = default;

    virtual TProStep mainProStep() const = 0;
    // Sets the step without performing it.
    virtual void ChangeStatePro(TProStep step) = 0;
    // Performs the current step's action for the current role.
    virtual void DoProStep() = 0;
    // The current step can't go on here (a module it needs can't serve): the
    // peer hears why, nothing more of the session is done, and the link ends.
    virtual void StepFailed(const QString &reason) = 0;
};
