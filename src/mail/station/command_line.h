#pragma once

#include "run_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the start-up timer makes of the program's arguments.
struct CommandLineEvaluation
{
    TCmdLineData data;
    bool hostModeLog = false; // lobOutHm: the host-mode log was switched on
    QStringList errors;       // error entries for the program log, in order
};

// Reads the arguments in order, case-sensitively: "-r..." asks for RUN,
// "-c:" + call names the station to call (upper-cased), "-f:" + MHz the start
// frequency; later arguments overwrite earlier ones, a bad "-f:" empties the
// frequency. Unknown arguments are ignored.
CommandLineEvaluation EvaluateCommandLine(const QList<QByteArray> &arguments);

// The switch that turns the host-mode log on, recognised by its first seven
// characters without keeping them in plain in the program.
bool IsHostModeLogSwitch(const QByteArray &argument);
