/*
 * Keeps the login file as lines and looks values up by key prefix, parsing integers with a
 * fallback default.
 */
#include "login_data.h"

#include "private_files.h"
#include "text_lines.h"
#include "text_utils.h"

bool LoginData::load(const QString &path, QString *errorText)
{
    m_lines.clear();
    const std::optional<QByteArray> bytes = PrivateFiles::readFile(path, errorText);
    if (!bytes)
        return false;
    m_lines = TextLines::split<QByteArrayView, QList<QByteArray>>(*bytes);
    return true;
}

QByteArray LoginData::GetLoginData(QByteArrayView key) const
{
    for (const QByteArray &line : m_lines) {
        if (line.startsWith(key))
            return line.mid(key.size());
    }
    return {};
}

int LoginData::GetLoginData(QByteArrayView key, int defaultValue) const
{
    // Latin-1 keeps each byte as one character. An empty or non-numeric value gives the default;
    // for example, an absent key yields defaultValue.
    return StrToInt32(QString::fromLatin1(GetLoginData(key))).value_or(defaultValue);
}

std::optional<int> LoginData::packageMode() const
{
    return StrToInt32(QString::fromLatin1(GetLoginData("bdm:")));
}
