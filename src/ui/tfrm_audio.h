#pragma once

#include <QWidget>

// The audio tool: scope, spectrum and waterfall of the modem's audio.
class TfrmAudio : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmAudio(QWidget *parent = nullptr);
};
