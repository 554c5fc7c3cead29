#pragma once

#include <QSpinBox>

// The radio's CI-V address, shown and typed in hex as "0x" + two digits. It
// reaches 0, so an address that was never set shows as it is stored.
class CivAddressSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit CivAddressSpinBox(QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;
};
