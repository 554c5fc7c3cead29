/*
 * Exercises the message dialogs through their static show routines and through the notice layer
 * that core code awaits from coroutines. Each test opens real dialogs, finds their child widgets
 * by object name, and checks texts, visibility, geometry and the answer that each way of closing
 * delivers. The fixture saves the shared language setting before each test. On teardown it
 * withdraws every dialog still listed as open, flushes deferred deletes and restores the language,
 * so no dialog or language choice carries over into the next test. NoticeDialogs adds a
 * UserNotices instance and a helper that asks a question from a TaskRunner sequence and records
 * when the awaited answer arrives.
 */
#include "open_messages.h"
#include "task_runner.h"
#include "tfrm_my_msg_dialog.h"
#include "user_notice_dialogs.h"
#include "user_notices.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Upper bound in milliseconds for the qWaitFor loops that wait for an asking sequence to resume,
// so a lost answer fails the assertion instead of hanging the run.
constexpr int kLimitMs = 5000;

// Finds a child by type and object name. A missing child records a non-fatal failure naming it,
// and the lookup result, possibly null, is still returned to the caller.
template <typename T>
T *part(const QWidget *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The header label carries the dialog type in the current language, for example Error or Fehler.
QString header(const QWidget *d)
{
    return part<QLabel>(d, "mlblHead")->text();
}

QString buttonText(const QWidget *d, const char *name)
{
    return part<QPushButton>(d, name)->text();
}

bool buttonShown(const QWidget *d, const char *name)
{
    return !part<QPushButton>(d, name)->isHidden();
}

// Geometry is relative to the child's parent widget, so the expected rectangles below are parent
// coordinates.
QRect geometryOf(const QWidget *d, const char *name)
{
    return part<QWidget>(d, name)->geometry();
}

// Runs pending deleteLater requests at once. Without it, a QPointer to a closed dialog would still
// be non-null, because the tests do not spin a full event loop between steps.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class MsgDialog : public ::testing::Test
{
protected:
    // MsgDialogLanguage is static state shared by every dialog and test, so it is saved here and
    // put back in TearDown whatever a test sets.
    void SetUp() override { m_language = TfrmMyMsgDialog::MsgDialogLanguage; }
    void TearDown() override
    {
        // Withdrawing closes without answering, as a later test checks. Leftover questions
        // therefore never call callbacks that capture locals of a test that has already returned.
        for (TfrmMyMsgDialog *d : openMessages())
            d->withdraw();
        flushDeletes();
        TfrmMyMsgDialog::MsgDialogLanguage = m_language;
    }

private:
    // Language in effect before the test ran.
    quint8 m_language = 0;
};

} // namespace

TEST_F(MsgDialog, GermanUntilTheMainWindowSwitchesToEnglish)
{
    // Holds only because the fixture restores the language after each test; a test that left
    // English set would otherwise fail this one.
    EXPECT_EQ(TfrmMyMsgDialog::MsgDialogLanguage, TfrmMyMsgDialog::mdlGerman);
}

TEST_F(MsgDialog, HeadersAndButtonsSpeakTheChosenLanguage)
{
    struct Case
    {
        quint8 language;
        quint8 type;
        const char *head;
        const char *ok;
        const char *yes;
        const char *no;
    };
    // The rows show that language 0 gives the German texts and 1 the English ones. An unknown
    // value, 7, keeps the window's defaults, which match the English row.
    const Case cases[] = {
        {0, UserNotices::mdtError, "Fehler", "OK", "Ja", "Nein"},
        {0, UserNotices::mdtWarning, "Warnung", "OK", "Ja", "Nein"},
        {0, UserNotices::mdtInfo, "Information", "OK", "Ja", "Nein"},
        {0, UserNotices::mdtConfirm, "Bestätigen", "OK", "Ja", "Nein"},
        {1, UserNotices::mdtError, "Error", "OK", "Yes", "No"},
        {1, UserNotices::mdtWarning, "Warning", "OK", "Yes", "No"},
        {1, UserNotices::mdtInfo, "Info", "OK", "Yes", "No"},
        {1, UserNotices::mdtConfirm, "Confirm", "OK", "Yes", "No"},
        // A language the dialog doesn't carry keeps the window's own texts.
        {7, UserNotices::mdtError, "Error", "OK", "Yes", "No"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << int(c.language) << " type " << int(c.type));
        TfrmMyMsgDialog::MsgDialogLanguage = c.language;
        // A null callback means no one is told the answer; only the texts are checked.
        TfrmMyMsgDialog *d = TfrmMyMsgDialog::MyShowConfirmType(QStringLiteral("Text"), c.type, nullptr);
        EXPECT_EQ(header(d), QString::fromUtf8(c.head));
        EXPECT_EQ(buttonText(d, "mbtnOk"), QString::fromUtf8(c.ok));
        EXPECT_EQ(buttonText(d, "mbtnYes"), QString::fromUtf8(c.yes));
        EXPECT_EQ(buttonText(d, "mbtnNo"), QString::fromUtf8(c.no));
        // Withdrawing inside the loop keeps a single dialog open per case, so each case is checked
        // alone.
        d->withdraw();
    }
}

TEST_F(MsgDialog, EachRoutineShowsItsTypeAndButtons)
{
    TfrmMyMsgDialog::MsgDialogLanguage = TfrmMyMsgDialog::mdlEnglish;
    struct Case
    {
        const char *routine;
        TfrmMyMsgDialog *dialog;
        const char *head;
        bool ok;
        bool details;
    };
    // Every dialog is created while the array is built, so all five are open together; the loop
    // only inspects them.
    const Case cases[] = {
        {"MyShowError", TfrmMyMsgDialog::MyShowError(QStringLiteral("e")), "Error", true, false},
        {"MyShowInfo", TfrmMyMsgDialog::MyShowInfo(QStringLiteral("i")), "Info", true, false},
        {"MyShowInfoDetails", TfrmMyMsgDialog::MyShowInfoDetails(QStringLiteral("i"), QStringLiteral("WD: 3")),
         "Info", true, true},
        {"MyShowConfirm", TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("c"), nullptr), "Confirm", false, false},
        {"MyShowConfirmType warning",
         TfrmMyMsgDialog::MyShowConfirmType(QStringLiteral("c"), UserNotices::mdtWarning, nullptr), "Warning", false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        EXPECT_TRUE(c.dialog->isVisible());
        EXPECT_TRUE(c.dialog->isModal());
        EXPECT_EQ(header(c.dialog), QString::fromLatin1(c.head));
        EXPECT_EQ(buttonShown(c.dialog, "mbtnOk"), c.ok);
        // Yes and No show exactly when OK does not: one button for a notice, two for a question.
        EXPECT_EQ(buttonShown(c.dialog, "mbtnYes"), !c.ok);
        EXPECT_EQ(buttonShown(c.dialog, "mbtnNo"), !c.ok);
        EXPECT_EQ(!part<QWidget>(c.dialog, "mpnlAdvance")->isHidden(), c.details);
        // Initial focus is OK for notices and Yes for questions. This is why Enter and Space
        // answer Yes in the key cases further down.
        EXPECT_EQ(c.dialog->focusWidget(), part<QWidget>(c.dialog, c.ok ? "mbtnOk" : "mbtnYes"));
    }
    // cases[2] is the MyShowInfoDetails row, and cases[3] and cases[4] below are the two
    // questions, so these indices must follow the table order.
    EXPECT_EQ(part<QPlainTextEdit>(cases[2].dialog, "memAdv")->toPlainText(), QStringLiteral("WD: 3"));
    EXPECT_TRUE(part<QPlainTextEdit>(cases[2].dialog, "memAdv")->isReadOnly());
    // The warning question shows the warning picture, not the question mark.
    EXPECT_EQ(cases[4].dialog->dialogType(), UserNotices::mdtWarning);
    // A plain question keeps the confirm type and its own picture.
    EXPECT_EQ(cases[3].dialog->dialogType(), UserNotices::mdtConfirm);
}

TEST_F(MsgDialog, EachWayOutAnswersItsResultAndFreesTheDialog)
{
    struct Case
    {
        const char *how;
        bool question;
        std::function<void(TfrmMyMsgDialog *)> act;
        int result;
    };
    // Builds an action that left-clicks the named button of whichever dialog it is given.
    const auto click = [](const char *name) {
        return [name](TfrmMyMsgDialog *d) { QTest::mouseClick(part<QPushButton>(d, name), Qt::LeftButton); };
    };
    // Keys go to the focused widget, so Return and Space hit the default button, OK or Yes.
    const auto key = [](Qt::Key k) { return [k](TfrmMyMsgDialog *d) { QTest::keyClick(d->focusWidget(), k); }; };
    // Esc and closing the window both answer mrEsc; Enter and Space answer with the focused
    // default button.
    const Case cases[] = {
        {"click OK", false, click("mbtnOk"), UserNotices::mrOk},
        {"click Yes", true, click("mbtnYes"), UserNotices::mrYes},
        {"click No", true, click("mbtnNo"), UserNotices::mrNo},
        {"Esc in a question", true, key(Qt::Key_Escape), UserNotices::mrEsc},
        {"Esc in a notice", false, key(Qt::Key_Escape), UserNotices::mrEsc},
        {"Enter in a question", true, key(Qt::Key_Return), UserNotices::mrYes},
        {"Space in a question", true, key(Qt::Key_Space), UserNotices::mrYes},
        {"Enter in a notice", false, key(Qt::Key_Return), UserNotices::mrOk},
        {"closing the window", true, [](TfrmMyMsgDialog *d) { d->close(); }, UserNotices::mrEsc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        QList<int> answers;
        // A QPointer, not a raw pointer, so the later isNull check can prove that the dialog was
        // freed.
        const QPointer<TfrmMyMsgDialog> dialog = c.question
            ? TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("Sure?"), [&](int r) { answers << r; })
            : TfrmMyMsgDialog::MyShowInfo(QStringLiteral("Done"));
        // MyShowInfo takes no callback, so a notice's answer is read from QDialog::finished
        // instead.
        if (!c.question)
            QObject::connect(dialog, &QDialog::finished, [&](int r) { answers << r; });
        c.act(dialog);
        // Exactly one answer per way out; closing after a button, for instance, must not add a
        // second one.
        EXPECT_EQ(answers, QList<int>{c.result});
        // Short-circuits so a dialog that is already freed is not dereferenced.
        EXPECT_FALSE(dialog && dialog->isVisible());
        flushDeletes();
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST_F(MsgDialog, AShortTextGivesTheMinimumWidthWithCentredButtons)
{
    TfrmMyMsgDialog *info = TfrmMyMsgDialog::MyShowInfo(QStringLiteral("Done"));
    // 180 is the minimum width that a short text gets.
    EXPECT_EQ(info->width(), 180);
    EXPECT_EQ(geometryOf(info, "mbtnOk"), QRect(53, 52, 75, 25)); // 180/2 - 75/2; 2*10 + 32
    // Sum of the 25-pixel header, 30, the 32-pixel picture row and the 25-pixel button.
    EXPECT_EQ(info->height(), 25 + 30 + 32 + 25);
    EXPECT_EQ(geometryOf(info, "mpnlHead"), QRect(0, 0, 180, 25));
    EXPECT_EQ(geometryOf(info, "imgPic"), QRect(10, 10, 32, 32));
    EXPECT_EQ(geometryOf(info, "lblInfo").topLeft(), QPoint(50, 10));

    TfrmMyMsgDialog *ask = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("Sure?"), nullptr);
    // Yes and No sit 10 pixels apart, centred on x 90.
    EXPECT_EQ(geometryOf(ask, "mbtnYes").topLeft(), QPoint(10, 52)); // 90 - 75 - 5
    EXPECT_EQ(geometryOf(ask, "mbtnNo").topLeft(), QPoint(95, 52));  // 90 + 5

    // An empty text still has its one line.
    TfrmMyMsgDialog *empty = TfrmMyMsgDialog::MyShowError(QString());
    EXPECT_EQ(empty->width(), 180);
    // The label keeps a positive height even with no text.
    EXPECT_GT(geometryOf(empty, "lblInfo").height(), 0);
}

TEST_F(MsgDialog, ALongLineWidensTheDialogWithoutLimit)
{
    // Four hundred characters push the label past 1000 pixels with any usual font, well beyond the
    // 180 minimum.
    const QString line(400, QLatin1Char('W'));
    TfrmMyMsgDialog *d = TfrmMyMsgDialog::MyShowError(line);
    const QRect label = geometryOf(d, "lblInfo");
    EXPECT_GT(label.width(), 1000);
    // The width is label plus 60, with no upper cap applied.
    EXPECT_EQ(d->width(), label.width() + 60);
    // 37 is 75 / 2 in integer division, which keeps OK centred at any width.
    EXPECT_EQ(geometryOf(d, "mbtnOk").left(), d->width() / 2 - 37);
}

TEST_F(MsgDialog, LineBreaksMakeTheTextTallerAndMoveTheButtonsDown)
{
    // The system's texts break lines with LF CR; CR LF, CR and LF break too.
    TfrmMyMsgDialog *three = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("one\n\rtwo\r\nthree"), nullptr);
    TfrmMyMsgDialog *six = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("1\n\r2\n\r3\r4\n5\n\r6"), nullptr);
    // Each two-character break collapses to a single LF, giving three lines.
    EXPECT_EQ(part<QLabel>(three, "lblInfo")->text(), QStringLiteral("one\ntwo\nthree"));
    // "six" holds six lines because LF CR counts once. So grown is the height of three extra
    // lines, and the button and the window must move by exactly that amount.
    const int grown = geometryOf(six, "lblInfo").height() - geometryOf(three, "lblInfo").height();
    // Three lines are already taller than the 32-pixel picture beside them.
    EXPECT_GT(geometryOf(three, "lblInfo").height(), 32);
    EXPECT_GT(grown, 0);
    EXPECT_EQ(geometryOf(six, "mbtnYes").top() - geometryOf(three, "mbtnYes").top(), grown);
    EXPECT_EQ(six->height() - three->height(), grown);
}

TEST_F(MsgDialog, DetailsWidenANarrowDialogAndSitAboveTheButton)
{
    TfrmMyMsgDialog *d = TfrmMyMsgDialog::MyShowInfoDetails(QStringLiteral("Counters"), QStringLiteral("a\nb"));
    // Details widen a narrow dialog to 321: a 301-pixel box plus 10-pixel margins on both sides.
    EXPECT_EQ(d->width(), 321);
    EXPECT_EQ(geometryOf(d, "mpnlAdvance"), QRect(10, 52, 301, 96)); // 2*10 + 32
    // The button starts 10 pixels below the box: 52 + 96 + 10 = 158.
    EXPECT_EQ(geometryOf(d, "mbtnOk").top(), 52 + 96 + 10);
    // 106 is the 96-pixel box plus its 10-pixel gap, added to the plain notice height.
    EXPECT_EQ(d->height(), 25 + 30 + 32 + 106 + 25);

    // A text a little wider than the box still leaves the box its right margin.
    const QFontMetrics metrics(part<QLabel>(d, "lblInfo")->font());
    QString text;
    // Adds one x at a time until text width plus 60 first exceeds 301, so the text is just too
    // wide for the box.
    while (metrics.horizontalAdvance(text) + 60 <= 301)
        text += QLatin1Char('x');
    TfrmMyMsgDialog *wide = TfrmMyMsgDialog::MyShowInfoDetails(text, QStringLiteral("d"));
    // Confirms the text alone would still give less than 321, so the width checked next comes from
    // the details box.
    ASSERT_LT(geometryOf(wide, "lblInfo").width() + 60, 321);
    EXPECT_EQ(wide->width(), 321);
}

TEST_F(MsgDialog, TextIsShownAsItIsNeverAsMarkup)
{
    // Tags and an entity are used so that any rich-text interpretation would change the shown
    // text.
    TfrmMyMsgDialog *d = TfrmMyMsgDialog::MyShowError(QStringLiteral("<b>KD7XYZ</b> &amp;"));
    const QLabel *label = part<QLabel>(d, "lblInfo");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>KD7XYZ</b> &amp;"));
}

TEST_F(MsgDialog, CentredOverTheMainWindowOrTheScreen)
{
    TfrmMyMsgDialog *alone = TfrmMyMsgDialog::MyShowInfo(QStringLiteral("x"));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Two pixels of tolerance absorb rounding when odd sizes are halved.
    EXPECT_LE((alone->frameGeometry().center() - screenCentre).manhattanLength(), 2);

    QWidget main;
    // The test's window is named frmMain; while it is shown, the next dialog is expected to centre
    // on it instead of the screen.
    main.setObjectName(QStringLiteral("frmMain"));
    main.setGeometry(20, 30, 400, 300);
    main.show();
    TfrmMyMsgDialog *over = TfrmMyMsgDialog::MyShowInfo(QStringLiteral("x"));
    EXPECT_LE((over->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
}

TEST_F(MsgDialog, DialogsShownOneOverTheOtherAnswerEachForItself)
{
    QList<int> first;
    QList<int> second;
    TfrmMyMsgDialog *a = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("a"), [&](int r) { first << r; });
    TfrmMyMsgDialog *b = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("b"), [&](int r) { second << r; });
    // The upper dialog is answered first, then the lower one, and each callback still gets only
    // its own result.
    QTest::mouseClick(part<QPushButton>(b, "mbtnNo"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(a, "mbtnYes"), Qt::LeftButton);
    EXPECT_EQ(first, QList<int>{UserNotices::mrYes});
    EXPECT_EQ(second, QList<int>{UserNotices::mrNo});
}

TEST_F(MsgDialog, WithdrawnDialogsCloseWithoutAnswering)
{
    QList<int> answers;
    const QPointer<TfrmMyMsgDialog> d = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("a"), [&](int r) { answers << r; });
    // Withdrawing closes the dialog and frees it after the flush, and the callback is never
    // called.
    d->withdraw();
    flushDeletes();
    EXPECT_TRUE(d.isNull());
    EXPECT_TRUE(answers.isEmpty());
}

// The core's notices and questions, shown and answered through the dialogs.
class NoticeDialogs : public MsgDialog
{
protected:
    void SetUp() override
    {
        MsgDialog::SetUp();
        // Runs after the base SetUp saved the language, so the base TearDown still restores it.
        TfrmMyMsgDialog::MsgDialogLanguage = TfrmMyMsgDialog::mdlEnglish;
    }

    struct Asked
    {
        // done becomes true only after the awaited answer returns; result then holds it.
        bool done = false;
        int result = 0;
    };

    // Asks as the core does: from a sequence that waits for the answer.
    void ask(TaskRunner &runner, Asked &asked, quint8 type)
    {
        // start runs the sequence up to the co_await, which opens the dialog. The caller then sees
        // one open dialog and done still false.
        runner.start([this, &asked, type](StopToken stop) -> Task<> {
            asked.result = co_await notices.MyShowConfirmType(QStringLiteral("Are sure to exit the program?"), type, stop);
            asked.done = true;
        });
    }

    static TfrmMyMsgDialog *theOnlyDialog()
    {
        // Fails unless exactly one dialog is open; value(0) returns null when none is.
        const QList<TfrmMyMsgDialog *> dialogs = openMessages();
        EXPECT_EQ(dialogs.size(), 1);
        return dialogs.value(0);
    }

    // Source of the notices and questions; each test attaches its own UserNoticeDialogs to it.
    UserNotices notices;
};

TEST_F(NoticeDialogs, NoticesShowTheirDialogAtOnce)
{
    // While a UserNoticeDialogs is attached, each notice opens its dialog right away; no sequence
    // waits on a notice.
    UserNoticeDialogs dialogs(notices);
    notices.MyShowError(QStringLiteral("Can't open program log for writing."));
    TfrmMyMsgDialog *d = theOnlyDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(header(d), QStringLiteral("Error"));
    EXPECT_EQ(part<QLabel>(d, "lblInfo")->text(), QStringLiteral("Can't open program log for writing."));
    // Withdrawn so the next theOnlyDialog call finds a single dialog.
    d->withdraw();

    notices.MyShowInfoDetails(QStringLiteral("Watchdog"), QStringLiteral("WD: 3"));
    d = theOnlyDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(header(d), QStringLiteral("Info"));
    EXPECT_EQ(part<QPlainTextEdit>(d, "memAdv")->toPlainText(), QStringLiteral("WD: 3"));
    EXPECT_TRUE(buttonShown(d, "mbtnOk"));
}

TEST_F(NoticeDialogs, TheClickedButtonResumesTheWaitingSequence)
{
    UserNoticeDialogs dialogs(notices);
    struct Case
    {
        const char *button;
        int result;
    };
    for (const Case c : {Case{"mbtnYes", UserNotices::mrYes}, Case{"mbtnNo", UserNotices::mrNo}}) {
        SCOPED_TRACE(c.button);
        TaskRunner runner;
        Asked asked;
        ask(runner, asked, UserNotices::mdtWarning);
        // The sequence stays suspended while the question is unanswered.
        EXPECT_FALSE(asked.done);
        TfrmMyMsgDialog *d = theOnlyDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(header(d), QStringLiteral("Warning"));
        EXPECT_EQ(part<QLabel>(d, "lblInfo")->text(), QStringLiteral("Are sure to exit the program?"));
        QTest::mouseClick(part<QPushButton>(d, c.button), Qt::LeftButton);
        // qWaitFor spins the event loop, which lets the resumed sequence run to its end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.done; }, kLimitMs));
        EXPECT_EQ(asked.result, c.result);
        // An answered dialog leaves the open list.
        EXPECT_TRUE(openMessages().isEmpty());
    }
}

TEST_F(NoticeDialogs, QuestionsOpenAtOnceGetTheirOwnAnswers)
{
    UserNoticeDialogs dialogs(notices);
    TaskRunner firstRunner;
    TaskRunner secondRunner;
    Asked first;
    Asked second;
    ask(firstRunner, first, UserNotices::mdtWarning);
    ask(secondRunner, second, UserNotices::mdtConfirm);
    const QList<TfrmMyMsgDialog *> open = openMessages();
    ASSERT_EQ(open.size(), 2);
    // The open-list order is not relied on; the dialogs are told apart by type.
    TfrmMyMsgDialog *confirm = open[0]->dialogType() == UserNotices::mdtConfirm ? open[0] : open[1];
    TfrmMyMsgDialog *warning = confirm == open[0] ? open[1] : open[0];
    QTest::mouseClick(part<QPushButton>(confirm, "mbtnYes"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(warning, "mbtnNo"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.done && second.done; }, kLimitMs));
    // First asked the warning and got No; second asked the confirm and got Yes.
    EXPECT_EQ(first.result, UserNotices::mrNo);
    EXPECT_EQ(second.result, UserNotices::mrYes);
}

TEST_F(NoticeDialogs, EveryOtherWayOutOfAQuestionAnswersEsc)
{
    using Act = std::function<void(TfrmMyMsgDialog *, TaskRunner &, std::optional<UserNoticeDialogs> &)>;
    struct Case
    {
        const char *how;
        Act act;
    };
    const Case cases[] = {
        {"the Esc key", [](auto *d, auto &, auto &) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }},
        {"the asking sequence is stopped", [](auto *, auto &runner, auto &) { runner.requestStop(); }},
        {"the dialog is destroyed", [](auto *d, auto &, auto &) { delete d; }},
        {"the windows go", [](auto *, auto &, auto &dialogs) { dialogs.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Held in an optional so the last case can destroy the UserNoticeDialogs while the
        // question is still open.
        std::optional<UserNoticeDialogs> dialogs(std::in_place, notices);
        TaskRunner runner;
        Asked asked;
        ask(runner, asked, UserNotices::mdtConfirm);
        const QPointer<TfrmMyMsgDialog> d = theOnlyDialog();
        ASSERT_FALSE(d.isNull());
        EXPECT_EQ(header(d), QStringLiteral("Confirm"));
        // The QPointer converts to a raw pointer here; the delete case frees the dialog directly.
        c.act(d, runner, dialogs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.done; }, kLimitMs));
        EXPECT_EQ(asked.result, UserNotices::mrEsc);
        flushDeletes();
        // Whichever way the question ended, the dialog is freed once deferred deletes run.
        EXPECT_TRUE(d.isNull());
    }
}
