#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Runs a short Python 3 script as a counterpart (csv, zlib, ...): the script
// gets input on stdin; its stdout is the result. nullopt when python3 is
// missing, fails or takes longer than timeoutMs; the reason goes to *error.
std::optional<QByteArray> runPython(const QString &script, const QByteArray &input = {}, QString *error = nullptr,
                                    int timeoutMs = 30000);
