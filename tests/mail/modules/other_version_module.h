#pragma once

#include <QObject>
#include <QtPlugin>

// A message module of an interface version this program doesn't speak.
class OtherVersionModule : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.tovmail.MessageModule/0")
};
