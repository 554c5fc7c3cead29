/*
 * Creates throwaway folders for tests and points environment variables at them while an object
 * lives; the destructors restore the variables.
 */
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>

namespace {

QString makeFolder(const QString &parent, const QString &name)
{
    const QString path = QDir(parent).filePath(name);
    // The path is empty when the folder could not be made.
    return QDir().mkpath(path) ? path : QString();
}

} // namespace

// m_previous and m_wasSet are read before qputenv runs in the body; only the name pointer is kept,
// so the name must outlive the object.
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
    const QString path = makeFolder(parent, QStringLiteral("runtime"));
    if (!path.isEmpty())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Members are built in declaration order, m_root first, so the home and runtime folders can be
// made inside it; destruction runs backwards, restoring both variables before the temporary folder
// is removed.
TempProgramFolder::TempProgramFolder()
    : m_root(QDir::tempPath() + QStringLiteral("/tovmail-test-XXXXXX"))
    , m_home(makeFolder(m_root.path(), QStringLiteral("home")))
    , m_homeVariable("TOVMAIL_HOME", QFile::encodeName(m_home))
    , m_runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(makeRuntimeFolder(m_root.path())))
{
    if (qEnvironmentVariableIsSet("TOVMAIL_KEEP_TEST_DIRS"))
        m_root.setAutoRemove(false);
}

QString TempProgramFolder::filePath(const QString &name) const
{
    return QDir(m_home).filePath(name);
}

QString TempProgramFolder::mkdir(const QString &name) const
{
    QDir(m_home).mkpath(name);
    return filePath(name);
}

QString TempProgramFolder::runtimePath() const
{
    // The path is recomputed from the root, so it is returned even when makeRuntimeFolder failed.
    return QDir(m_root.path()).filePath(QStringLiteral("runtime"));
}

ProcessRuntimeFolder::ProcessRuntimeFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/tovmail-tests-XXXXXX"))
    , m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(TempProgramFolder::makeRuntimeFolder(m_dir.path())))
{
}
