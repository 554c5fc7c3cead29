#include "temp_program_folder.h"

#include <QDir>
#include <QFile>

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char *name, const QByteArray &value)
    : m_name(name)
    , m_previous(qgetenv(name))
    , m_wasSet(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_wasSet)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
}

QString TempProgramFolder::makeRuntimeFolder(const QString &parent)
{
    const QString path = QDir(parent).filePath(QStringLiteral("runtime"));
    if (!QDir().mkpath(path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TempProgramFolder::TempProgramFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/tovmail-test-XXXXXX"))
    , m_home("TOVMAIL_HOME", QFile::encodeName(m_dir.path()))
    , m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(makeRuntimeFolder(m_dir.path())))
{
    if (qEnvironmentVariableIsSet("TOVMAIL_KEEP_TEST_DIRS"))
        m_dir.setAutoRemove(false);
}

QString TempProgramFolder::mkdir(const QString &name) const
{
    QDir(m_dir.path()).mkpath(name);
    return m_dir.filePath(name);
}

ProcessRuntimeFolder::ProcessRuntimeFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/tovmail-tests-XXXXXX"))
    , m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(TempProgramFolder::makeRuntimeFolder(m_dir.path())))
{
}
