#pragma once

#include <QList>
#include <QString>

class QObject;
class QWidget;
struct SpeakRecord;

// Applies one translation record to the windows that exist now. A record
// finds its window by objectName, then the window's first component of that
// objectName, whose class (the "spkClass" property) must match the record's
// class without regard to case; what it changes follows the record's class.
// A record that matches nothing changes nothing.
void ApplySpeakRecord(const SpeakRecord &record, const QList<QWidget *> &forms);

// The window's first component of that name, in creation order, depth first;
// the components of other windows living below it are not its own.
QObject *FindSpeakComponent(QWidget &form, const QString &name);
