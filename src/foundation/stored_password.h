#pragma once

#include <QByteArray>

// The password that a stored (coded) password of settings.ini stands for; an
// empty or undecodable one gives an empty password. Every reader of a stored
// password goes through here, so the stored-password coder plugs in at this
// one place.
QByteArray GetDecodedPw(const QByteArray &coded);
