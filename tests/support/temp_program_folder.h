#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder for one test; TOVMAIL_HOME points at it while the
// object lives. Removed at the end unless TOVMAIL_KEEP_TEST_DIRS is set.
class TempProgramFolder
{
public:
    TempProgramFolder();
    ~TempProgramFolder();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Creates a subfolder (and its parents); returns its path.
    QString mkdir(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    bool m_hadHome = false;
};
