#include "sound_module.h"

#include "module_file.h"
#include "sound_system.h"

#include <QPluginLoader>

namespace {

struct ModuleState
{
    QString file; // empty: the usual place
    bool tried = false;
    SoundSystem *system = nullptr;
    QString error;
};

ModuleState &state()
{
    static ModuleState loaded;
    return loaded;
}

QString usualFile()
{
    return ModuleFile(QStringLiteral(TOVMAIL_SOUND_MODULE_NAME), QStringLiteral(TOVMAIL_SOUND_MODULE_BUILT));
}

void load(ModuleState &module)
{
    const QString path = SoundModule::file();
    // The loader's end leaves the module loaded: only unload() unloads.
    QPluginLoader loader(path);
    QObject *root = loader.instance();
    if (!root) {
        module.error = QStringLiteral("The sound card can't be used: its module %1 could not be loaded: %2")
                           .arg(path, loader.errorString());
        return;
    }
    module.system = qobject_cast<SoundSystem *>(root);
    if (!module.system)
        module.error = QStringLiteral("The sound card can't be used: %1 is no sound module of this program.").arg(path);
}

} // namespace

SoundSystem *SoundModule::system(QString *error)
{
    ModuleState &module = state();
    if (!module.tried) {
        module.tried = true;
        load(module);
    }
    if (!module.system && error)
        *error = module.error;
    return module.system;
}

QString SoundModule::file()
{
    const QString &chosen = state().file;
    return chosen.isEmpty() ? usualFile() : chosen;
}

void SoundModule::setFile(const QString &path)
{
    ModuleState fresh;
    fresh.file = path;
    state() = fresh;
}
