#pragma once

#include "message_module.h"

#include <QObject>

// A message module of the right version whose library is gone, as after the
// package manager removed it: it can't be loaded.
class VanishingLibraryModule : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TOVMAIL_MESSAGE_MODULE_IID)

public:
    VanishingLibraryModule();
};
