#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QTimer>

class QLabel;

// The notice texts (HTML): the red and black program mark, then the lines.
QString SmartMsgHtml(const QString &text);
QString SmartConMsgHtml(const QString &line1, const QString &line2, const QString &line3);

// The main window's notice box (asmbMain): one notice at a time, shown for
// at least 4 s (a click before that is ignored) and at most 10 s. A new
// notice replaces the one showing. It never lies over a modal question (the
// message dialog), whose buttons must stay in reach.
class SmartMessageBox : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kMinShowMs = 4000;
    static constexpr int kMaxShowMs = 10000;
    static constexpr int kOffsetX = 20;

    explicit SmartMessageBox(QWidget *parent = nullptr);

    // Shows the notice centred over area (screen or main window), clear of
    // any modal question that shows now or while the notice shows.
    void showNotice(const QString &html, const QRect &area);
    QString html() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepClearOfQuestions();

    QLabel *m_text = nullptr;
    QString m_html;
    QPoint m_wanted; // centred over its area
    bool m_watching = false;
    QTimer m_hideTimer;
    QElapsedTimer m_shown;
};
