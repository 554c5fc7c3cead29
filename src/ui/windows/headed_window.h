#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class TMyButton;
class TMyPanel;

// The title panel of a borderless window: the title, dragging the window, and
// a close button (mbtnClose, hint "Close") at its right end.
struct WindowHead
{
    static constexpr int kHeight = 24;
    TMyPanel *mpnlHead = nullptr;
    TMyButton *mbtnClose = nullptr;
};
WindowHead NewWindowHead(QWidget &window, const QString &title);

// A borderless window that stays on top, with a title panel that drags it and
// a close button (mbtnClose). Shown, it centres over the main window; shown
// and closed, it tells so, for the main window's button that opens it.
class HeadedWindow : public QWidget
{
    Q_OBJECT

public:
    // mainWindow: the window to centre over (none: where it stands).
    HeadedWindow(const QString &title, QWidget *mainWindow, QWidget *parent = nullptr);

    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }
    TMyButton &closeButton() { return *mbtnClose; }

signals:
    // The window became visible (true) or was closed (false).
    void shownChanged(bool shown);

protected:
    // Below the title panel; the window's own controls go here.
    QVBoxLayout &body() { return *m_body; }
    // The window has become visible; the default does nothing.
    virtual void windowShown() {}

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Esc closes the window like its close button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_mainWindow;
    TMyPanel *mpnlHead = nullptr;
    TMyButton *mbtnClose = nullptr;
    QVBoxLayout *m_body = nullptr;
};
