#pragma once

#include <QPlainTextEdit>
#include <QString>

// What the input memo reports: lines at Enter, words at space and Enter,
// or every key.
enum TNewTextMode : quint8 { ntmCrOnly, ntmCrAndSpace, ntmAllKeys };

// The chat's typing field. It reports what the user types as it is typed
// (OnNewTextInput; line ends as LF CR), wraps lines at a fixed column,
// keeps a bounded number of lines and refuses to erase text that has
// already been reported.
class TMyInputMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMyInputMemo(QWidget *parent = nullptr);

    quint8 AutoLineFeed() const { return m_autoLineFeed; }
    void setAutoLineFeed(quint8 column) { m_autoLineFeed = column; }
    int InputFifo() const { return m_inputFifo; }
    void setInputFifo(int lines) { m_inputFifo = lines; }
    TNewTextMode NewTextMode() const { return m_newTextMode; }
    void setNewTextMode(TNewTextMode mode);
    // A backspace over reported text is allowed, and reported.
    bool BackSpaceAktive() const { return m_backSpaceActive; }
    void setBackSpaceAktive(bool active) { m_backSpaceActive = active; }
    bool WordHoldActive() const { return m_wordHold; }
    // Text typed at the end is pending, not yet reported.
    bool BufferAktive() const { return m_buffer; }

    // A new line when the caret's line holds text.
    void SetCaretToNewLine();
    void ScrollDown();
    void ClearAllLines();
    // Types the text in at the end as if keyed, reporting nothing; only
    // backspace, carriage return and characters 32 to 255 are taken.
    void AddInputOnly(const QString &text);

signals:
    void OnNewTextInput(const QString &strNew);
    void OnCtrlKeyPress(QChar key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // One typed character through the reporting rules, then into the text.
    void typeKey(char16_t key);
    // The reporting rules; answers the character to put into the text,
    // 0 when the key is swallowed.
    char16_t KeyPress(char16_t key);
    char16_t handleBackspace(bool atEnd, bool endsWithSpace);
    char16_t handleAllKeys(char16_t key, bool atEnd, const QString &caretLine);
    char16_t handleCarriageReturn(bool atEnd, bool endsWithCrLf, bool alreadyReported, const QString &text,
                                  const QString &caretLine);
    void cursorDown(QKeyEvent *event);
    void AutoWrap();
    void report(const QString &text);
    char16_t bell();

    void insertKey(char16_t key);
    bool caretAtEnd() const;
    bool caretOnLastLine() const;
    QString caretLineText() const;
    int lineCount() const;
    void trimToFifo();
    void moveCaretToEnd();
    void moveCaretToEndOfNextLine();
    void appendLineBreak();
    void removeTextEnd(int count);
    void appendText(const QString &text);

    quint8 m_autoLineFeed = 78;
    int m_inputFifo = 500;
    TNewTextMode m_newTextMode = ntmCrAndSpace;
    bool m_backSpaceActive = false;
    bool m_wordHold = false;
    bool m_buffer = false;
    // Per field, so that two fields never disturb each other.
    QString m_holdWord;
    bool m_inputOnly = false;
    bool m_charByChar = false;
};
