#pragma once

#include <QString>

// The work files of one HF session, below the program folder. A session
// leaves received and relayed messages (mailcin, mailcout), the action list
// (work/mact.*) and the caller's login (work/login.*, passwords in clear);
// none of it may outlive the session.
namespace SessionFiles {

// Deletes the files of folder that match mask ("*.msg"); subfolders are
// neither touched nor searched, and a link is removed itself, never what it
// points to. Failures are silent.
void deleteFilesInFolder(const QString &folder, const QString &mask);
// Deletes path when it is there.
void deleteFileIfExists(const QString &path);

// mailcin/*.msg, mailcout/*.msg, work/mact.pac, work/mact.dat, work/login.dat, work/login.pac.
void deleteSessionFiles(const QString &appDir);
// work/mact.pac and work/mact.dat.
void deleteActionList(const QString &appDir);
// mailcout/*.msg.
void deleteRelayedMessages(const QString &appDir);

// At start, with no session and no local server running: first the batch of
// received messages a killed process left is completed; then the temporary files
// of the message folders and work/ that a killed process left behind, the
// packages' intermediate files ("*.pac$") and every session work file of
// work/ (a login there holds passwords in clear). The debug copies of the
// packages stay.
void removeStaleFiles(const QString &appDir);

} // namespace SessionFiles
