/*
 * Finds and loads the program's plugin modules on first use, each ProgramModule guarding its state
 * with a recursive mutex so that file(), missingText() and loadFile() can call one another under
 * it. file() chooses the path, and loadFile() checks the plugin's IID from its metadata before
 * load() maps its code. object() makes the root object once and hands it to the main thread. The
 * first outcome, a loaded module or the reason it failed, is kept until setFile() clears it.
 */
#include "program_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>

namespace {

// The executable's folder, found without an application object (a worker
// of a test may be the first to ask).
QString executableFolder()
{
    // The link names the running binary, and canonicalPath() follows it, so a start through a
    // symlink still finds the real folder.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// Shared by every ProgramModule of the process. It stays empty until setFolder() is called, and
// while it is empty file() searches ModuleFolders().
QMutex g_folderGuard;
QString g_folder; // setFolder()'s

QString chosenFolder()
{
    const QMutexLocker guard(&g_folderGuard);
    return g_folder;
}

} // namespace

void ProgramModule::setFolder(const QString &folder)
{
    const QMutexLocker guard(&g_folderGuard);
    g_folder = folder;
}

QStringList ModuleFolders()
{
    const QString beside = executableFolder();
    // The install's library folder as seen from its bin folder ("../lib/tovmail").
    const QString installed = QDir::cleanPath(beside + QLatin1Char('/') + QStringLiteral(TOVMAIL_MODULES_FROM_BIN));
    return {beside, installed};
}

ProgramModule::ProgramModule(const QString &fileName, const QString &interfaceId, const QString &what)
    : m_fileName(fileName)
    , m_interfaceId(interfaceId)
    , m_what(what)
{
}

// The loader is left alive and loaded: the module's code may run until the end.
ProgramModule::~ProgramModule()
{
    (void)m_loader.release();
}

QString ProgramModule::file() const
{
    const QMutexLocker guard(&m_guard);
    if (!m_explicitFile.isEmpty())
        return m_explicitFile;
    if (const QString folder = chosenFolder(); !folder.isEmpty())
        return folder + QLatin1Char('/') + m_fileName;
    const QStringList folders = ModuleFolders();
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + m_fileName;
        if (QFileInfo::exists(path))
            return path;
    }
    // When neither folder holds the file, the executable's folder is named, so the path reported
    // as missing is the first place searched.
    return folders.first() + QLatin1Char('/') + m_fileName;
}

void ProgramModule::setFile(const QString &path)
{
    const QMutexLocker guard(&m_guard);
    m_explicitFile = path;
    (void)m_loader.release();
    m_tried = false;
    m_object = nullptr;
    m_error.clear();
}

QString ProgramModule::missingText() const
{
    const QMutexLocker guard(&m_guard);
    const QStringList folders = ModuleFolders();
    // With a path fixed by setFile() or setFolder(), only that one path is named; otherwise both
    // searched folders are.
    const bool placed = !m_explicitFile.isEmpty() || !chosenFolder().isEmpty();
    const QString where = placed ? file() + QStringLiteral(" is not there")
                                 : QStringLiteral("%1 is neither in %2 nor in %3").arg(m_fileName, folders.at(0), folders.at(1));
    return QStringLiteral("%1 is missing: %2. Install TOVmail again.").arg(m_what, where);
}

QString ProgramModule::notOursText() const
{
    return QStringLiteral("%1 could not be loaded: %2 is no module of this program (it needs %3)")
        .arg(m_what, file(), m_interfaceId);
}

bool ProgramModule::isInstalled(QString *error) const
{
    if (QFileInfo::exists(file()))
        return true;
    if (error)
        *error = missingText();
    return false;
}

bool ProgramModule::loadFile()
{
    // Only the first call does the work, and later ones repeat its verdict. That verdict also
    // turns false once object() has stored an instance error in m_error.
    if (m_tried)
        return m_error.isEmpty();
    m_tried = true;
    const QString path = file();
    if (!QFileInfo::exists(path)) {
        m_error = missingText();
        return false;
    }
    m_loader = std::make_unique<QPluginLoader>(path);
    // The module's own words about itself, read from the file before any of
    // its code (or that of the libraries it needs) is loaded.
    const QJsonObject meta = m_loader->metaData();
    // Empty metadata means the file could not be read as a plugin, and errorString() gives the
    // loader's reason.
    if (meta.isEmpty()) {
        m_error = QStringLiteral("%1 could not be loaded: %2").arg(m_what, m_loader->errorString());
        return false;
    }
    const QString interfaceId = meta.value(QStringLiteral("IID")).toString();
    // A module built for another interface id is refused here, before load() maps any of its code.
    if (interfaceId != m_interfaceId) {
        m_error = QStringLiteral("%1 could not be loaded: %2 is of another version (%3; this program needs %4)")
                      .arg(m_what, path, interfaceId, m_interfaceId);
        return false;
    }
    if (!m_loader->load()) {
        m_error = QStringLiteral("%1 could not be loaded: %2").arg(m_what, m_loader->errorString());
        return false;
    }
    return true;
}

QString ProgramModule::check()
{
    const QMutexLocker guard(&m_guard);
    loadFile();
    return m_error;
}

QObject *ProgramModule::object(QString *error)
{
    const QMutexLocker guard(&m_guard);
    // The instance is made only once. A failure leaves m_object null and m_error set, so every
    // later call returns null with the same reason.
    if (loadFile() && !m_object) {
        m_object = m_loader->instance();
        if (!m_object)
            m_error = QStringLiteral("%1 could not be loaded: %2").arg(m_what, m_loader->errorString());
        // Made on whichever thread came first, it belongs to the main thread
        // like every object that outlives a worker.
        else if (QCoreApplication *app = QCoreApplication::instance(); app && m_object->thread() != app->thread())
            m_object->moveToThread(app->thread());
    }
    if (!m_object && error)
        *error = m_error;
    return m_object;
}

bool RunUsingModules(const std::function<void()> &use, QString *why)
{
    try {
        use();
        return true;
    } catch (const ModuleUnavailable &unavailable) {
        if (why)
            *why = QString::fromLocal8Bit(unavailable.what());
        return false;
    }
}
