#pragma once

#include <QString>

// The link a station's program follows to its modem (its dev/comN), made
// and kept by the simulator: created, or re-pointed at this run's
// pseudo-terminal, so that it leads to the same station's modem after every
// restart. Only a link to a pseudo-terminal is re-pointed (one of an earlier
// run, whatever its number); a file, or a link to anything else (a real
// modem's device), is left as it is and the link is refused.
// Missing folders on the way are made. False with the reason.
bool PointLinkAtPty(const QString &linkPath, const QString &ptyPath, QString *error);
