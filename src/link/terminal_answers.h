#pragma once

#include "line_kind.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The modem's answers in terminal mode: received bytes are assembled into
// lines (CR ends one, LF is ignored, the first 80 characters are kept); each
// line is captured while a capture runs, for the identification, and
// shown in the terminal pane unless the answers are hidden.
//
// The receive dispatcher hands it every chunk in terminal mode, whoever is
// above the link: the modem's own answers are the link's to read (the
// identification needs them). The data-channel line protocol gets the same
// bytes for its own lines and leaves these to the link.
class TerminalAnswers
{
public:
    static constexpr qsizetype kMaxLine = 80;

    // hidden: the modem's answers are kept out of the terminal pane;
    // show: a line for the pane and its kind.
    TerminalAnswers(std::function<bool()> hidden, std::function<void(const QString &, LineKind)> show);

    // A received chunk in terminal mode.
    void ProcessTerminalRx(const QByteArray &chunk);
    // One complete line of the modem in terminal mode.
    void KdxAnswerLine(const QByteArray &line);
    // Forgets a half line (the link was opened anew).
    void clearLine() { m_line.clear(); }

    // Capturing lines for the identification: starting forgets what an
    // earlier capture took.
    void startCapture()
    {
        strlKdxAnswer.clear();
        bolRecKdxAns = true;
    }
    void stopCapture() { bolRecKdxAns = false; }
    bool capturing() const { return bolRecKdxAns; }
    const QList<QByteArray> &capturedLines() const { return strlKdxAnswer; }

private:
    bool bolRecKdxAns = false;          // capture lines into strlKdxAnswer
    QList<QByteArray> strlKdxAnswer;    // the captured lines
    std::function<bool()> m_hidden;
    std::function<void(const QString &, LineKind)> m_show;
    QByteArray m_line; // the line being assembled
};
