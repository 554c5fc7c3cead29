#pragma once

#include <QWidget>

// Gives a window or control the name the translation files find it by and
// its class name of the program's window catalogue.
inline void setWindowIdentity(QObject &widget, const char *objectName, const char *specClass)
{
    widget.setObjectName(QString::fromLatin1(objectName));
    widget.setProperty("spkClass", QString::fromLatin1(specClass));
}
