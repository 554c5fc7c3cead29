/*
 * Declares the translation window, a plain widget with only a constructor.
 */
#pragma once

#include <QWidget>

// The translation window.
class TfrmSpeak : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSpeak(QWidget *parent = nullptr);
};
