#pragma once

#include <QObject>
#include <QStringList>

class QFileSystemWatcher;

// Tells once that something in one of some folders changed, and nothing
// more until it is armed again: a burst of changes (a thousand messages
// stored) costs one wake, and while nothing changes it costs none. Lives on
// the thread that arms it.
class FolderWatch : public QObject
{
    Q_OBJECT

public:
    explicit FolderWatch(QStringList folders, QObject *parent = nullptr);
    ~FolderWatch() override;

    // Watches the folders (again). false when one of them can't be watched:
    // the owner must then look at them by itself.
    bool arm();
    bool armed() const { return m_armed; }

signals:
    // Something in a folder changed since arm(); it is disarmed now.
    void changed();

private:
    void disarm();

    const QStringList m_folders;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_armed = false;
};
