/*
 * Works out, for a device path and a process identity, one sentence on how that process could gain
 * read-write access. It does this by comparing the file's owner, group and mode bits with the
 * identity's uid and groups. ProcessIdentity::current gathers the effective uid, its user name,
 * the effective gid and the supplementary groups. DeviceAccessAdvice then checks the owner's
 * rights first and the group's rights second. Last, it tells a pseudo-terminal of another user
 * apart from any other device that user owns. Names come from the user and group databases, with
 * the numeric id as the fallback.
 */
#include "device_access.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The slaves of the pseudo-terminal multiplexer (UNIX98_PTY_SLAVE_MAJOR and its seven neighbours).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

QString userNameOf(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    // Without a database entry the uid itself is shown, so a message never has an empty name in
    // it.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupNameOf(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

bool isPseudoTerminal(const struct stat &info)
{
    const unsigned deviceMajor = major(info.st_rdev);
    // A character device with major 140 counts; one with major 4, or a block device with major
    // 136, does not.
    return S_ISCHR(info.st_mode) && deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
}

} // namespace

ProcessIdentity ProcessIdentity::current()
{
    ProcessIdentity who;
    who.uid = ::geteuid();
    who.userName = userNameOf(who.uid);
    // The effective gid goes in first, since getgroups need not report it; if it does, the
    // duplicate does no harm because inGroup only searches.
    who.groups.push_back(::getegid());
    // With a size of 0, getgroups only returns how many supplementary groups there are.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int read = ::getgroups(count, more.data());
        // The second call can report fewer groups, or -1 on failure; the clamp keeps only what was
        // read, so on failure just the effective gid remains.
        more.resize(static_cast<std::size_t>(std::max(read, 0)));
        who.groups.insert(who.groups.end(), more.begin(), more.end());
    }
    return who;
}

bool ProcessIdentity::inGroup(gid_t gid) const
{
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

QString DeviceAccessAdvice(const QString &devicePath, const ProcessIdentity &who)
{
    struct stat info = {};
    // Root gets no advice, and neither does a path that stat can't reach (missing, or not
    // searchable).
    if (who.uid == 0 || ::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return {};
    constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    // For the owner only the owner bits decide, even when the group bits would allow access, so
    // this case has to come before the group check.
    if (info.st_uid == who.uid) {
        if ((info.st_mode & kOwnerReadWrite) == kOwnerReadWrite)
            return {};
        return QStringLiteral("%1 is yours but closed to you: chmod u+rw %1").arg(devicePath);
    }
    if ((info.st_mode & kGroupReadWrite) == kGroupReadWrite) {
        if (who.inGroup(info.st_gid))
            return {}; // something besides the rights closes it
        const QString groupName = groupNameOf(info.st_gid);
        return QStringLiteral("%1 is for the group %2, which %3 is not in: as root, usermod -aG %2 %3, "
                              "then log in again.")
            .arg(devicePath, groupName, who.userName);
    }
    const QString owner = userNameOf(info.st_uid);
    // Here no group has read and write, so joining a group can't help; only a pseudo-terminal gets
    // the advice to run as its owner.
    if (isPseudoTerminal(info))
        return QStringLiteral("%1 is a pseudo-terminal of the user %2 and opens for that user alone: "
                              "start the modem simulator as %3.")
            .arg(devicePath, owner, who.userName);
    return QStringLiteral("%1 belongs to the user %2, and no group of %3 may read and write it.")
        .arg(devicePath, owner, who.userName);
}
