#include "temp_program_folder.h"

#include <QDir>

TempProgramFolder::TempProgramFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/tovmail-test-XXXXXX"))
{
    m_hadHome = qEnvironmentVariableIsSet("TOVMAIL_HOME");
    m_previousHome = qgetenv("TOVMAIL_HOME");
    qputenv("TOVMAIL_HOME", m_dir.path().toLocal8Bit());
    if (qEnvironmentVariableIsSet("TOVMAIL_KEEP_TEST_DIRS"))
        m_dir.setAutoRemove(false);
}

TempProgramFolder::~TempProgramFolder()
{
    if (m_hadHome)
        qputenv("TOVMAIL_HOME", m_previousHome);
    else
        qunsetenv("TOVMAIL_HOME");
}

QString TempProgramFolder::mkdir(const QString &name) const
{
    QDir(m_dir.path()).mkpath(name);
    return m_dir.filePath(name);
}
