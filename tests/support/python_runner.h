#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Runs a short Python 3 script as a counterpart (csv, zlib, ...): the script
// gets input on stdin; its stdout is the result. nullopt when python3 is
// missing, fails or takes longer than timeoutMs; the reason goes to *error.
std::optional<QByteArray> runPython(const QString &script, const QByteArray &input = {}, QString *error = nullptr,
                                    int timeoutMs = 30000);

// The same, for a script that talks to a server of this thread (the user's
// e-mail program at a station's local servers): it runs on a thread of its
// own while this thread's event loop keeps serving.
std::optional<QByteArray> runPythonServing(const QString &script, const QByteArray &input = {},
                                           QString *error = nullptr, int timeoutMs = 30000);
