#pragma once

#include <QWidget>

// The modem-answer window: the modem's answers to commands sent from the terminal.
class TfrmCmdAns : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmCmdAns(QWidget *parent = nullptr);
};
