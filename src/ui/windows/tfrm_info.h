#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class Settings;
class TMyPanel;

// The about window. At start it is the splash: it fades in by its own 50 ms
// timer and closes itself 5000 ms after its creation (at once in debug mode);
// afterwards the main menu shows it modally as the about box, and a click
// closes it.
class TfrmInfo : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSplashMs = 5000;
    static constexpr int kFadeStepMs = 50;
    static constexpr int kAlphaStep = 25;
    static constexpr int kAlphaTop = 225;

    explicit TfrmInfo(const Settings &settings, QWidget *parent = nullptr);

    // The window's opacity as 0 (transparent) to 255 (opaque).
    int AlphaBlendValue() const { return m_alphaBlendValue; }
    void setAlphaBlendValue(int value);

    // The about box: shown modally, closed by a click.
    void ShowAbout();

    // The lines of the version label, as filled on show.
    const QStringList &HTMLText() const { return m_htmlText; }

    QTimer &timer1() { return m_timer1; }
    QTimer &timer2() { return m_timer2; }

    // The window's reactions, also called by tests.
    void FormShow();
    // Splash end: close, both timers off.
    void Timer1Timer();
    // One fade-in step.
    void Timer2Timer();
    // A click on the window or any of its parts: closes it once the splash is over.
    void AdvReflectionLabel1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildControls();
    void fitToLines();

    const Settings &m_settings;
    int m_alphaBlendValue = 255;
    QStringList m_htmlText;

    TMyPanel *MyPanel2 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *hlblVerInf = nullptr;
    QLabel *AdvReflectionLabel1 = nullptr;
    QTimer m_timer1;
    QTimer m_timer2;
};
