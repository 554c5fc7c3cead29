#pragma once

#include "sim_types.h"

#include <QString>
#include <QStringList>

// Identity values and knobs by name, as the command line and the control
// input give them ("chunking", "bytes"). Returns false with an error text for
// an unknown name or a value that does not fit.
bool ApplySimSetting(SimIdentity &identity, SimKnobs &knobs, const QString &name, const QString &value,
                     QString *error);

// One line per name, for the program's help text.
QStringList SimSettingHelp();
