#pragma once

#include <QWidget>

// The local POP3/SMTP server window.
class TfrmMailServer : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMailServer(QWidget *parent = nullptr);
};
