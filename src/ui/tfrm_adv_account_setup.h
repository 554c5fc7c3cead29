#pragma once

#include <QDialog>

// The advanced account settings.
class TfrmAdvAccountSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAdvAccountSetup(QWidget *parent = nullptr);
};
