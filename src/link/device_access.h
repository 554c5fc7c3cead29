#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

// Whose rights a process opens files with: its user and its groups.
struct ProcessIdentity
{
    uid_t uid = 0;
    QString userName;
    std::vector<gid_t> groups; // the primary group and the supplementary ones

    static ProcessIdentity current();
    bool inGroup(gid_t gid) const;
};

// What gives this identity the right to read and write the device, as one
// sentence; empty when nothing it could do fits (its own device's group
// gives no read and write, root, a device that isn't there). The group is
// named only where joining it is the remedy: a pseudo-terminal of another
// user is that user's alone, whatever groups one joins.
QString DeviceAccessAdvice(const QString &devicePath, const ProcessIdentity &who);
