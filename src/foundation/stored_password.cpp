#include "stored_password.h"

// Until the stored-password coder is in, the stored text is the password.
QByteArray GetDecodedPw(const QByteArray &coded)
{
    return coded;
}
