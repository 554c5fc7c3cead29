/*
 * Creates one QFileSystemWatcher the first time arm() runs, hands it the folders on each arm(),
 * and removes them again on the first change or when an add fails.
 */
#include "folder_watch.h"

#include <QFileSystemWatcher>

FolderWatch::FolderWatch(QStringList folders, QObject *parent)
    : QObject(parent)
    , m_folders(std::move(folders))
{
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::arm()
{
    if (m_armed)
        return true;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            // Drops notifications that are still delivered after disarm().
            if (!m_armed)
                return;
            // The paths are removed before the signal goes out, so a slot may re-arm at once.
            disarm();
            emit changed();
        });
    }
    const QStringList failed = m_watcher->addPaths(m_folders);
    if (!failed.isEmpty()) {
        disarm();
        return false;
    }
    m_armed = true;
    return true;
}

void FolderWatch::disarm()
{
    m_armed = false;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
}
