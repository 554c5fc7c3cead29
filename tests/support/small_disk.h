#pragma once

#include <QString>

// A real full disk for a test, without root: the test runs again in a user
// and mount namespace of its own (unshare -rm), where it may mount a small
// tmpfs on one of its folders; the mount goes with that process. Used as
//
//     if (!SmallDisk::inside()) {
//         SMALL_DISK_RUN_INSIDE();   // runs this test there, or skips
//         return;
//     }
//     SmallDisk::Mount work(folder.filePath("work"), 32);
namespace SmallDisk {

// This process is the run inside the namespace.
bool inside();
// Whether user and mount namespaces can be had here.
bool available();
// Runs the current test inside and checks that it passed there.
void runCurrentTestInside();

// Inside only: this process gives up the power to pass over file modes (as
// root has), so a folder's own mode counts, e.g. a folder it may write in
// but not open to read (0300), whose sync fails. false with the reason.
bool dropFilePrivileges(QString *error = nullptr);

// A tmpfs of kbytes on folder while the object lives (inside only).
class Mount
{
public:
    Mount(const QString &folder, int kbytes);
    ~Mount();
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace SmallDisk

// At the top of a test that needs file modes to count as for an ordinary
// user, also when run as root: runs the test inside without the power to
// pass over them (dropFilePrivileges), or skips.
#define SMALL_DISK_RUN_INSIDE_WITHOUT_FILE_PRIVILEGES()                                           \
    do {                                                                                          \
        if (!SmallDisk::inside()) {                                                               \
            SMALL_DISK_RUN_INSIDE();                                                              \
            return;                                                                               \
        }                                                                                         \
        QString dropError;                                                                        \
        ASSERT_TRUE(SmallDisk::dropFilePrivileges(&dropError)) << dropError.toStdString();        \
    } while (false)

#define SMALL_DISK_RUN_INSIDE()                                                                   \
    do {                                                                                          \
        if (!SmallDisk::available())                                                              \
            GTEST_SKIP() << "no user and mount namespaces here (unshare -rm): no small disk";    \
        SmallDisk::runCurrentTestInside();                                                        \
    } while (false)
