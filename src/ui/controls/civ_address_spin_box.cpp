/*
 * A spin box over 0 to 0xFF that shows "0x" plus two upper-case hex digits, so 10 shows as "0x0A",
 * and reads back one or two hex digits with or without the prefix.
 */
#include "civ_address_spin_box.h"

namespace {

// The hex digits after an optional "0x"; nothing when there are none or too many.
std::optional<int> hexValue(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

CivAddressSpinBox::CivAddressSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    setRange(0, 0xFF);
}

QString CivAddressSpinBox::textFromValue(int value) const
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

int CivAddressSpinBox::valueFromText(const QString &text) const
{
    // Text that doesn't parse leaves the value as it is.
    return hexValue(text).value_or(value());
}

QValidator::State CivAddressSpinBox::validate(QString &input, int &) const
{
    const QString bare = input.trimmed();
    // Empty, "0x" and "0" are partial entries on the way to a full address; three or more digits,
    // as in "0x100", are rejected.
    if (bare.isEmpty() || bare.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0
        || bare.compare(QLatin1String("0"), Qt::CaseInsensitive) == 0)
        return QValidator::Intermediate;
    const std::optional<int> value = hexValue(bare);
    if (!value)
        return QValidator::Invalid;
    return *value >= minimum() && *value <= maximum() ? QValidator::Acceptable : QValidator::Invalid;
}
