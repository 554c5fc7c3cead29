/*
 * Every typed character, from keys, committed input-method text or AddInputOnly, passes typeKey to
 * KeyPress, which reports text through OnNewTextInput and answers the character insertKey puts in,
 * or 0 to swallow it; control keys go to OnCtrlKeyPress. Between keys m_buffer marks a word typed
 * at the end and not yet reported, and m_charByChar that keys are reported one by one after a
 * reported backspace. Enter typed away from the end sends the caret's line again instead of
 * changing it; AutoWrap and trimToFifo bound line width and line count.
 */
#include "my_input_memo.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace {

constexpr char16_t kBell = 7;
constexpr char16_t kBackspace = 8;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kCr = 13;
constexpr char16_t kEsc = 27;
constexpr char16_t kSpace = u' ';

// The line end of reported text.
const QString kLineEnd = QStringLiteral("\n\r");

// Control keys are not typed: the owner hears of them.
bool isControlKey(char16_t key)
{
    // Leaves out 0, backspace 8, CR 13, 17, 19 and 30; Tab 9, LF 10 and Esc 27 lie in the ranges
    // and go to the owner.
    return (key >= 1 && key <= 7) || (key >= 9 && key <= 12) || (key >= 14 && key <= 16) || key == 18
        || (key >= 20 && key <= 29) || key == 31;
}

// The characters after the last blank or line break.
QString lastWord(const QString &text)
{
    // Example: "hi there" gives "there"; text ending in a blank gives an empty word.
    int start = text.size();
    while (start > 0 && text[start - 1] != QLatin1Char(' ') && text[start - 1] != QLatin1Char('\n')
           && text[start - 1] != QLatin1Char('\r'))
        --start;
    return text.mid(start);
}

// The characters a key event types, as the keyboard sends them: Enter is
// CR, Backspace 8, Esc 27, Ctrl with a letter its control code.
QString typedCharacters(const QKeyEvent &event)
{
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const bool alt = event.modifiers() & Qt::AltModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl+Enter gives LF, a control key, which goes to the owner.
        return QString(QChar(ctrl ? kLineFeed : kCr));
    case Qt::Key_Backspace:
        return QString(QChar(kBackspace));
    case Qt::Key_Escape:
        return QString(QChar(kEsc));
    case Qt::Key_Tab:
        return QString(QChar(u'\t'));
    default:
        break;
    }
    if (ctrl && !alt) {
        // A (0x41) to underscore (0x5F) give 1 to 31, so Ctrl+C gives 3; other Ctrl keys without
        // Alt return nothing and reach the base class.
        if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Underscore)
            return QString(QChar(char16_t(event.key() - 0x40)));
        return {};
    }
    QString typed;
    for (QChar ch : event.text()) {
        if (ch.unicode() >= kSpace && ch.unicode() != 127)
            typed += ch;
    }
    return typed;
}

} // namespace

TMyInputMemo::TMyInputMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setProperty("spkClass", QStringLiteral("TMyInputMemo"));
    // Dropped text would bypass the reporting.
    setAcceptDrops(false);
}

void TMyInputMemo::setNewTextMode(TNewTextMode mode)
{
    if (mode == m_newTextMode)
        return;
    m_newTextMode = mode;
    m_buffer = false;
    m_charByChar = false;
}

void TMyInputMemo::SetCaretToNewLine()
{
    // An empty caret line gets no second break; the break goes at the text's end, not at the
    // caret.
    if (caretLineText().isEmpty())
        return;
    appendLineBreak();
}

void TMyInputMemo::ScrollDown()
{
    moveCaretToEnd();
}

void TMyInputMemo::ClearAllLines()
{
    clear();
}

void TMyInputMemo::AddInputOnly(const QString &text)
{
    m_inputOnly = true;
    moveCaretToEnd();
    for (QChar ch : text) {
        const char16_t key = ch.unicode();
        // Other control characters and anything above 255 are dropped, so none of these keys
        // reaches OnCtrlKeyPress.
        if (key == kBackspace || key == kCr || (key >= kSpace && key <= 255))
            typeKey(key);
    }
    m_inputOnly = false;
}

void TMyInputMemo::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        cursorDown(event);
        return;
    }
    const QString typed = typedCharacters(*event);
    if (typed.isEmpty()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    for (QChar ch : typed)
        typeKey(ch.unicode());
    event->accept();
}

void TMyInputMemo::inputMethodEvent(QInputMethodEvent *event)
{
    for (QChar ch : event->commitString())
        typeKey(ch.unicode());
    // The composition still shows; only committed text goes through the rules.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
}

void TMyInputMemo::cursorDown(QKeyEvent *event)
{
    const QTextCursor cursor = textCursor();
    const bool onFinalEmptyLine = cursor.block().text().isEmpty() && toPlainText().endsWith(QLatin1Char('\n'));
    // On the last line Down appends a line break when the caret is past the line's start or on the
    // empty line after a final break; elsewhere it moves normally.
    if (caretOnLastLine() && (cursor.positionInBlock() > 0 || onFinalEmptyLine)) {
        appendLineBreak();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMyInputMemo::typeKey(char16_t key)
{
    // KeyPress itself types through here: a space before a control key, a line break in AutoWrap.
    const char16_t typed = KeyPress(key);
    if (typed != 0)
        insertKey(typed);
}

char16_t TMyInputMemo::KeyPress(char16_t key)
{
    // Set for each key; false in ntmAllKeys and for CR, Esc and space, so Esc never types the
    // completing space.
    m_wordHold = m_newTextMode != ntmAllKeys && key != kCr && key != kEsc && key != kSpace;

    if (isControlKey(key)) {
        // Completes and reports the word being typed first.
        if (m_wordHold)
            typeKey(kSpace);
        emit OnCtrlKeyPress(QChar(key));
        return 0;
    }
    // Other control characters (17, 19, 30) have nothing to type.
    if (key < kSpace && key != kBackspace && key != kCr)
        return 0;

    const bool atEnd = caretAtEnd();
    const QString text = toPlainText();
    const QString caretLine = caretLineText();
    const bool endsWithSpace = text.endsWith(QLatin1Char(' '));
    const bool endsWithCrLf = text.endsWith(QLatin1Char('\n'));

    // Enter at the end first drops the oldest lines beyond m_inputFifo.
    if (key == kCr && atEnd)
        trimToFifo();

    if (m_inputOnly) {
        m_buffer = false;
        m_charByChar = false;
        return key;
    }

    // Only at exactly the column: with 78, a space on a 78 character line becomes a line break.
    if (key == kSpace && caretLine.size() == m_autoLineFeed)
        key = kCr;

    if (key == kBackspace)
        return handleBackspace(atEnd, endsWithSpace);

    if (m_newTextMode == ntmAllKeys)
        return handleAllKeys(key, atEnd, caretLine);

    bool reported = false;
    // After a reported backspace in ntmCrAndSpace each key is reported alone; away from the end
    // the caret's line is sent again and the key swallowed. reported stops the steps below from
    // sending the key twice.
    if (m_newTextMode == ntmCrAndSpace && m_charByChar) {
        if (!atEnd) {
            moveCaretToEndOfNextLine();
            report(caretLine + kLineEnd);
            return 0;
        }
        report(QString(QChar(key)));
        reported = true;
    }

    if (key == kCr)
        return handleCarriageReturn(atEnd, endsWithCrLf, reported, text, caretLine);

    // text does not yet hold the space, so a pending "hello" reports "hello ".
    if (key == kSpace && m_newTextMode == ntmCrAndSpace && atEnd) {
        if (m_buffer && !reported)
            report(lastWord(text) + QLatin1Char(' '));
        m_buffer = false;
        m_charByChar = false;
    }

    if (!atEnd)
        return caretLine.size() >= m_autoLineFeed ? bell() : key;

    if (!m_charByChar)
        m_buffer = true; // the word being typed is pending
    AutoWrap();
    return key;
}

char16_t TMyInputMemo::handleBackspace(bool atEnd, bool endsWithSpace)
{
    const int column = textCursor().positionInBlock();
    // Lines are never joined.
    if (column == 0)
        return bell();
    if (!atEnd)
        return kBackspace;
    // At the end, erasing reported text (no pending word, or text ending in a space) needs
    // BackSpaceAktive.
    if ((!m_buffer || endsWithSpace) && !m_backSpaceActive)
        return bell();
    if (m_newTextMode == ntmCrAndSpace && m_buffer && !endsWithSpace)
        return kBackspace; // inside the word not yet reported
    // ntmCrOnly sends the whole line at Enter, so no backspace goes out.
    if (m_newTextMode != ntmCrOnly)
        report(QString(QChar(kBackspace)));
    // Emptying the line starts a new pending word; otherwise the following keys are reported one
    // by one.
    if (column == 1 || m_newTextMode == ntmCrOnly) {
        m_buffer = true;
        m_charByChar = false;
    } else {
        m_buffer = false;
        m_charByChar = true;
    }
    return kBackspace;
}

char16_t TMyInputMemo::handleAllKeys(char16_t key, bool atEnd, const QString &caretLine)
{
    if (atEnd) {
        // Any wrap's line break is reported ahead of the key; Enter itself is never wrapped.
        if (key != kCr)
            AutoWrap();
        report(QString(QChar(key)));
    } else {
        // Keys inside sent text send the line again and go on below it.
        moveCaretToEndOfNextLine();
        report(caretLine + kLineEnd);
        key = 0;
    }
    m_buffer = false;
    m_charByChar = false;
    return key;
}

char16_t TMyInputMemo::handleCarriageReturn(bool atEnd, bool endsWithCrLf, bool alreadyReported, const QString &text,
                                            const QString &caretLine)
{
    QString reportText;
    char16_t typed = kCr;
    if (atEnd) {
        // Example in ntmCrAndSpace with "say hello" and "hello" pending: the report is "hello"
        // then LF CR; ntmCrOnly sends the whole caret line.
        if (m_newTextMode == ntmCrOnly)
            reportText = caretLine + kLineEnd;
        else if (m_buffer)
            reportText = lastWord(text) + kLineEnd;
        m_buffer = true;
        m_charByChar = false;
    } else {
        reportText = caretLine + kLineEnd;
        // Nothing is typed: the caret moves to the end of the next line, or, on the last line, a
        // break is appended.
        if (!endsWithCrLf && caretOnLastLine())
            appendLineBreak();
        else
            moveCaretToEndOfNextLine();
        typed = 0;
    }
    // Nothing is sent when the key already went out alone or nothing was pending.
    if (!alreadyReported && !reportText.isEmpty())
        report(reportText);
    return typed;
}

void TMyInputMemo::AutoWrap()
{
    if (caretLineText().size() < m_autoLineFeed)
        return;
    m_holdWord = lastWord(toPlainText());
    // Example at column 78: a full line ending in "foo" loses "foo", gets a line break, and "foo"
    // starts the new line still pending, with the key after it. A word as long as the line, or any
    // word in ntmAllKeys, stays. Enter never calls AutoWrap, so the recursion ends.
    if (m_holdWord.size() < m_autoLineFeed && m_newTextMode != ntmAllKeys) {
        // The word moves to the new line and stays pending.
        removeTextEnd(int(m_holdWord.size()));
        moveCaretToEnd();
        typeKey(kCr);
        appendText(m_holdWord);
        m_buffer = true;
    } else {
        typeKey(kCr);
        moveCaretToEnd();
    }
}

void TMyInputMemo::report(const QString &text)
{
    emit OnNewTextInput(text);
}

char16_t TMyInputMemo::bell()
{
    QApplication::beep();
    return 0;
}

void TMyInputMemo::insertKey(char16_t key)
{
    QTextCursor cursor = textCursor();
    // Typing never replaces a selection: it may hold text already sent.
    cursor.clearSelection();
    if (key == kCr)
        cursor.insertBlock();
    else if (key == kBackspace)
        cursor.deletePreviousChar();
    else
        cursor.insertText(QString(QChar(key)));
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool TMyInputMemo::caretAtEnd() const
{
    // characterCount counts the final paragraph separator, hence the -1.
    return textCursor().position() == document()->characterCount() - 1;
}

bool TMyInputMemo::caretOnLastLine() const
{
    return !textCursor().block().next().isValid();
}

QString TMyInputMemo::caretLineText() const
{
    return textCursor().block().text();
}

int TMyInputMemo::lineCount() const
{
    // A final empty line (after the last line break) is no line of its own.
    const int blocks = document()->blockCount();
    // Example: "a", break, "b", break gives 3 blocks and 2 lines.
    return document()->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

void TMyInputMemo::trimToFifo()
{
    bool deleted = false;
    // Each pass removes the first line with its break, or the lone last line's text; with 500
    // allowed and 502 lines, two go. lineCount() > 0 ends the loop on an empty field.
    while (lineCount() > m_inputFifo && lineCount() > 0) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::Start);
        if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        deleted = true;
    }
    if (deleted)
        moveCaretToEnd();
}

void TMyInputMemo::moveCaretToEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMyInputMemo::moveCaretToEndOfNextLine()
{
    QTextCursor cursor = textCursor();
    const QTextBlock next = cursor.block().next();
    // position + length - 1 is the end of that line's text, before its separator; with no next
    // line the caret goes to the end.
    if (next.isValid())
        cursor.setPosition(next.position() + next.length() - 1);
    else
        cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMyInputMemo::appendLineBreak()
{
    moveCaretToEnd();
    QTextCursor cursor = textCursor();
    cursor.insertBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMyInputMemo::removeTextEnd(int count)
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void TMyInputMemo::appendText(const QString &text)
{
    moveCaretToEnd();
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}
