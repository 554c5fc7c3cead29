#pragma once

#include "file_removal.h"

#include <QString>

// The work files of one HF session, below the program folder. A session
// leaves received and relayed messages (mailcin, mailcout), the action list
// (work/mact.*), the caller's login (work/login.*, passwords in clear), the
// mail list (work/mlist.*) and, where a step was cut short, its package
// (work/mtc.pac, work/mts.pac); none of it may outlive the session.
namespace SessionFiles {

// The protocol removes the session's files with these.
using FileRemoval::deleteFileIfExists;
using FileRemoval::deleteFilesInFolder;

// mailcin/*.msg, mailcout/*.msg and every session work file of work/ (login.*,
// mact.*, mlist.*, mtc.pac, mts.pac).
void deleteSessionFiles(const QString &appDir);
// work/mact.pac and work/mact.dat.
void deleteActionList(const QString &appDir);
// mailcout/*.msg.
void deleteRelayedMessages(const QString &appDir);

// At start, with no session and no local server running: first the batch of
// received messages a killed process left is completed; then the temporary
// files a killed process left behind (in the program folder, log/, work/,
// the message folders and delivery/), the packages' intermediate files
// ("*.pac$") and every session work file of work/ (a login there holds
// passwords in clear). The debug copies of the packages stay.
void removeStaleFiles(const QString &appDir);

} // namespace SessionFiles
