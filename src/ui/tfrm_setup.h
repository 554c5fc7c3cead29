#pragma once

#include <QDialog>

class Station;

// The settings dialog. Created eighth of the windows; its creation loads the
// settings, which opens the program log.
class TfrmSetup : public QDialog
{
    Q_OBJECT

public:
    TfrmSetup(Station &station, int argumentCount, QWidget *parent = nullptr);

private:
    Station &m_station;
};
