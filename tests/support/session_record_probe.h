#pragma once

#include "hf_session.h"
#include "mail_packages.h"
#include "session_control.h"

// For tests that must set up a session as it stands in the middle of a run:
// the records their owners alone change in the program.
struct HfSessionProbe
{
    static TConData &record(HfSession &hf) { return hf.m_con; }
};

struct SessionControlProbe
{
    // What a worker's end would leave in the results.
    static MailWorkerResults &results(SessionControl &session) { return session.m_results; }
};

struct MailPackagesProbe
{
    // The names of a package packed before.
    static QStringList &lastPackage(MailPackages &packages) { return packages.strlLastMailPac; }
};
