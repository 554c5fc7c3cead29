#pragma once

#include <QWidget>

// The internet mail client window of the server role.
class TfrmMailClient : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMailClient(QWidget *parent = nullptr);
};
