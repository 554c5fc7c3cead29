/*
 * Opens a pseudo-terminal pair, passing over numbers whose lock file only another user can remove.
 */
#include "pseudo_terminal.h"

#include "device_lock_file.h"

#include <cerrno>
#include <pty.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

// After this many barred numbers the search gives up with EBUSY.
constexpr int kAttempts = 128;

bool barredByAnotherUser(const QString &slavePath)
{
    const std::optional<DeviceLockFile> lock = DeviceLockFile::of(slavePath);
    // A number is barred only when a lock file exists and the effective user can't remove it; with
    // no lock file the number is free.
    return lock && !lock->removableBy(::geteuid());
}

} // namespace

bool PseudoTerminal::open(const termios *settings)
{
    // Barred pairs stay open until a free one is found, so that the next
    // attempt is given another number.
    std::vector<std::pair<int, int>> barred;
    bool opened = false;
    int error = EBUSY; // when every number tried was barred
    for (int attempt = 0; attempt < kAttempts && !opened; ++attempt) {
        char name[256] = {};
        int newMaster = -1;
        int newSlave = -1;
        // An openpty failure ends the search at once and keeps its errno.
        if (::openpty(&newMaster, &newSlave, name, const_cast<termios *>(settings), nullptr) != 0) {
            error = errno;
            break;
        }
        const QString path = QString::fromLocal8Bit(name);
        if (barredByAnotherUser(path)) {
            barred.emplace_back(newMaster, newSlave);
            continue;
        }
        master = newMaster;
        slave = newSlave;
        slavePath = path;
        opened = true;
    }
    for (const auto &[barredMaster, barredSlave] : barred) {
        ::close(barredSlave);
        ::close(barredMaster);
    }
    // errno is set only after the closes above, since they may change it.
    if (!opened)
        errno = error;
    return opened;
}
