#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

// The modem-answer window: pops up over the main window with one answer of
// the modem and closes itself 3000 ms after it appeared.
class TfrmCmdAns : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kShowMs = 3000;

    // mainWindow is the window it centres over (none: where it stands).
    explicit TfrmCmdAns(QWidget *mainWindow = nullptr, QWidget *parent = nullptr);

    // Shows the text in front; a window already visible only gets the new
    // text and keeps its 3000 ms.
    void ShowNewInfo(const QString &text);

    QString infoText() const;
    QTimer &timShow() { return m_timShow; }

    // The window's reactions, also called by tests.
    void FormShow();
    void timShowTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_mainWindow;
    QLabel *lblInfo = nullptr;
    QTimer m_timShow;
};
