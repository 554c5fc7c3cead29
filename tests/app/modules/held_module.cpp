/*
 * Blocks the loading of this module's library until the test releases it, by reading the FIFO
 * named in the environment to its end.
 */
#include "held_module.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void waitUntilReleased()
{
    const char *fifo = std::getenv("TOVMAIL_TEST_HOLD_FIFO");
    if (!fifo)
        return;
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char byte = 0;
    while (::read(fd, &byte, 1) > 0) {
    }
    ::close(fd);
}

} // namespace
