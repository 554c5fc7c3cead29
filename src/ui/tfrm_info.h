#pragma once

#include <QWidget>

// The about window, also shown as the splash at start.
class TfrmInfo : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmInfo(QWidget *parent = nullptr);
};
