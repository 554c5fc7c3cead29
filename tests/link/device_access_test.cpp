#include "device_access.h"
#include "pty_pair.h"
#include "temp_program_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DeviceStat
{
    uid_t owner = 0;
    gid_t group = 0;
    QString ownerName;
    QString groupName;
};

DeviceStat statOf(const QString &path)
{
    struct stat info = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    DeviceStat s{info.st_uid, info.st_gid, QString::number(info.st_uid), QString::number(info.st_gid)};
    if (const passwd *p = ::getpwuid(info.st_uid))
        s.ownerName = QString::fromLocal8Bit(p->pw_name);
    if (const group *g = ::getgrgid(info.st_gid))
        s.groupName = QString::fromLocal8Bit(g->gr_name);
    return s;
}

// A user this machine need not have: its rights are the ones the advice reasons about.
ProcessIdentity stranger(const DeviceStat &device, bool inDeviceGroup)
{
    ProcessIdentity who;
    who.uid = device.owner + 4242;
    who.userName = QStringLiteral("visitor");
    who.groups = {static_cast<gid_t>(device.group + 4242)};
    if (inDeviceGroup)
        who.groups.push_back(device.group);
    return who;
}

bool chmodTo(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// The same real device, as seen by users of different rights: the group is
// named only where joining it opens the device; a pseudo-terminal of another
// user (a modem simulator that user started) opens for its owner alone,
// whatever group one joins.
TEST(DeviceAccessAdvice, NamesTheGroupOnlyWhereTheGroupOpensTheDevice)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    const QString path = pty.slavePath();
    const DeviceStat device = statOf(path);
    ProcessIdentity owner;
    owner.uid = device.owner;
    owner.userName = device.ownerName;
    owner.groups = {device.group};
    ProcessIdentity root = owner;
    root.uid = 0;

    struct Case
    {
        const char *name;
        mode_t mode;
        ProcessIdentity who;
        QString advice;
    };
    const QString groupAdvice = QStringLiteral("%1 is for the group %2, which visitor is not in: as root, usermod -aG "
                                               "%2 visitor, then log in again.")
                                    .arg(path, device.groupName);
    const Case cases[] = {
        // A pty as devpts makes it (0620 with gid=tty, 0600 without): the
        // group may at most write to it.
        {"another user's pty", 0620, stranger(device, false),
         QStringLiteral("%1 is a pseudo-terminal of the user %2 and opens for that user alone: start the modem "
                        "simulator as visitor.")
             .arg(path, device.ownerName)},
        {"another user's pty, its group joined", 0620, stranger(device, true),
         QStringLiteral("%1 is a pseudo-terminal of the user %2 and opens for that user alone: start the modem "
                        "simulator as visitor.")
             .arg(path, device.ownerName)},
        // A serial device as udev makes it (root:dialout 0660).
        {"a device of a group one is not in", 0660, stranger(device, false), groupAdvice},
        {"a device of a group one is in", 0660, stranger(device, true), QString()},
        // Root is closed out of nothing (tests that run as root own their pty).
        {"one's own device, closed", 0000, owner,
         device.owner == 0 ? QString() : QStringLiteral("%1 is yours but closed to you: chmod u+rw %1").arg(path)},
        {"one's own device, open", 0600, owner, QString()},
        {"root", 0000, root, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(chmodTo(path, c.mode));
        const QString advice = DeviceAccessAdvice(path, c.who);
        EXPECT_EQ(advice, c.advice);
        if (c.advice != groupAdvice) {
            EXPECT_FALSE(advice.contains(QStringLiteral("usermod"))) << advice.toStdString();
        }
    }
    chmodTo(path, 0600);
}

TEST(DeviceAccessAdvice, ADeviceThatIsNotThereGetsNone)
{
    TempProgramFolder folder;
    EXPECT_EQ(DeviceAccessAdvice(folder.filePath(QStringLiteral("no-such-tty")), ProcessIdentity::current()),
              QString());
}

TEST(DeviceAccessAdvice, TheProcessIsInItsOwnGroups)
{
    const ProcessIdentity me = ProcessIdentity::current();
    EXPECT_EQ(me.uid, ::geteuid());
    EXPECT_TRUE(me.inGroup(::getegid()));
    EXPECT_FALSE(me.userName.isEmpty());
}
