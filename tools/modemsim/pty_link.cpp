/*
 * Creates or re-points a symlink so that it leads to this run's pseudo-terminal, but only replaces
 * a link that already leads into /dev/pts/. The link path is made absolute against the working
 * folder and cleaned first. The new link is made under a hidden name carrying the process id
 * beside the target, then renamed over it so the swap is atomic. Each failure fills *error and
 * returns false, leaving the old link as it was.
 */
#include "pty_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char *kPtyFolder = "/dev/pts/";

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool PointLinkAtPty(const QString &linkPath, const QString &ptyPath, QString *error)
{
    const QFileInfo link(QDir::cleanPath(QDir::current().absoluteFilePath(linkPath)));
    const QString path = link.absoluteFilePath();
    // A link whose pty has gone is still a symlink here, so a link left by an earlier run is
    // re-pointed rather than refused.
    if (link.isSymLink()) {
        const QString target = link.symLinkTarget();
        if (!target.startsWith(QLatin1String(kPtyFolder))) {
            *error = QStringLiteral("%1 leads to %2, not to a pseudo-terminal: left as it is").arg(path, target);
            return false;
        }
    } else if (link.exists()) {
        *error = QStringLiteral("%1 is not a link: left as it is").arg(path);
        return false;
    }
    if (!QDir().mkpath(link.absolutePath())) {
        *error = QStringLiteral("can't make the folder %1").arg(link.absolutePath());
        return false;
    }
    // Made beside it and renamed over it: a program that follows the link
    // meanwhile finds the old pty or the new one, never none.
    const QByteArray fresh = QFile::encodeName(link.absolutePath() + QStringLiteral("/.") + link.fileName()
                                               + QStringLiteral(".modemsim-") + QString::number(::getpid()));
    ::unlink(fresh.constData());
    // The unlink just before clears a leftover of the same name, since symlink() fails on an
    // existing path.
    if (::symlink(QFile::encodeName(ptyPath).constData(), fresh.constData()) != 0) {
        *error = QStringLiteral("can't make a link in %1: %2").arg(link.absolutePath(), systemText());
        return false;
    }
    // rename() replaces the old link in one step; on failure the hidden link is removed again.
    if (::rename(fresh.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("can't link %1: %2").arg(path, systemText());
        ::unlink(fresh.constData());
        return false;
    }
    return true;
}
