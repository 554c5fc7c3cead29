/*
 * Tests TfrmQrgEdit, a window holding a frequency field in MHz with call, name, remark and on-air
 * fields, and its static conversions between a double and an eight-digit text. Most tests use a
 * fixture editor for the mtKdx modem kind. They type into asedtQrg with QTest and call
 * asedtQrgExit() as leaving the field would. Window tests open a heap editor with showModal and a
 * callback that receives the editor and whether OK closed it. The three layouts show different
 * fields and give different CSV lines, read through the GetInputAs methods.
 */
#include "link_types.h"
#include "modem_kinds.h"
#include "my_button.h"
#include "tfrm_qrg_edit.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QrgEditTest : public ::testing::Test
{
protected:
    // Types the text over the field's whole content, as a user would.
    void typeQrg(const QString &text)
    {
        // Selecting all first makes the keys replace the old value instead of inserting into it.
        editor.asedtQrg->selectAll();
        QTest::keyClicks(editor.asedtQrg, text);
    }

    // mtKdx limits calls to 8 characters, as CallLengthFollowsTheModemKind shows.
    TfrmQrgEdit editor{ModemKindOf(mtKdx)};
};

} // namespace

TEST_F(QrgEditTest, CommaOrPointTypesTheDecimalSeparatorOfEitherLocale)
{
    for (const QLocale &locale : {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany)}) {
        for (const QString &typed : {QStringLiteral("7,05"), QStringLiteral("7.05")}) {
            // The locale is reset on every pass, and setQrg(1.0) gives each typing the same
            // starting value.
            editor.asedtQrg->setLocale(locale);
            editor.setQrg(1.0);
            typeQrg(typed);
            // Both separators give 7.05 in either locale. The text form is the value in eight
            // digits, 07050000.
            editor.asedtQrgExit();
            EXPECT_DOUBLE_EQ(editor.qrg(), 7.05) << typed.toStdString() << " " << locale.name().toStdString();
            EXPECT_EQ(editor.GetFloatQrgAsStr(), QStringLiteral("07050000"));
        }
    }
}

TEST_F(QrgEditTest, ValuesAbove30AreTakenAsKilohertz)
{
    struct Case
    {
        const char *typed;
        double mhz;
        const char *text;
    };
    // Only values above 30 are divided by 1000: 14100 gives 14.1 and 7050 gives 7.05, while 30
    // stays 30 MHz and 29.999 stays as typed.
    const Case cases[] = {
        {"14100", 14.1, "14100000"},
        {"30", 30, "30000000"},
        {"7050", 7.05, "07050000"},
        {"29.999", 29.999, "29999000"},
        {"3.5", 3.5, "03500000"},
    };
    for (const Case &c : cases) {
        typeQrg(QString::fromLatin1(c.typed));
        editor.asedtQrgExit();
        EXPECT_DOUBLE_EQ(editor.qrg(), c.mhz) << c.typed;
        EXPECT_EQ(editor.GetFloatQrgAsStr(), QString::fromLatin1(c.text)) << c.typed;
    }
}

TEST(QrgEditWindow, OkWithoutLeavingTheFieldStillAppliesTheKilohertzRule)
{
    // QPointer becomes null when the window deletes itself after closing, which the last check
    // relies on.
    QPointer<TfrmQrgEdit> editor = new TfrmQrgEdit(ModemKindOf(mtKdx));
    editor->SetQrgStnLayout();
    std::optional<QString> line;
    // The line is captured only on OK, so a missing value means the callback saw ok false or never
    // ran.
    editor->showModal([&line](TfrmQrgEdit &closed, bool ok) {
        if (ok)
            line = closed.GetInputAsStnQrgCsv();
    });
    editor->asedtQrg->selectAll();
    QTest::keyClicks(editor->asedtQrg, QStringLiteral("7050"));
    // OK is clicked without asedtQrgExit, yet 7050 still becomes 7.05, so OK applies the kilohertz
    // rule itself.
    editor->mbtnOk->Click();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, QStringLiteral("\"07050000\""));
    // No event loop runs here, so pending deferred deletes are delivered by hand before checking
    // the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull()); // freed after its use
}

TEST(QrgEditWindow, CancelAndCloseAnswerNotOk)
{
    for (int closeButton = 0; closeButton < 2; ++closeButton) {
        auto *editor = new TfrmQrgEdit(ModemKindOf(mtKdx));
        std::optional<bool> answer;
        // Close and Cancel both hand ok false to the callback.
        editor->showModal([&answer](TfrmQrgEdit &, bool ok) { answer = ok; });
        (closeButton ? editor->mbtnClose : editor->mbtnCancel)->Click();
        EXPECT_EQ(answer, std::optional<bool>(false));
    }
    // Runs the deferred deletes of both editors made in the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QrgEditTest, LineForms)
{
    editor.SetQrgScanLayout();
    editor.setQrg(7.05);
    editor.setOnAir(true);
    // The remark's trailing space is dropped in the CSV, while the inner space and "#:" are kept.
    editor.setRemark(QStringLiteral("A1 #:A2 "));
    EXPECT_EQ(editor.GetInputAsScanQrgCsv(), QStringLiteral("\"07050000\";\"1\";\"A1 #:A2\""));
    editor.setOnAir(false);
    EXPECT_EQ(editor.GetInputAsScanQrgCsv(), QStringLiteral("\"07050000\";\"0\";\"A1 #:A2\""));

    editor.SetStnLayout();
    editor.setRemark(QStringLiteral("Berlin"));
    // A lower-case call with a trailing space comes out upper-cased and trimmed.
    QTest::keyClicks(editor.aedtCall, QStringLiteral("dl1abc "));
    EXPECT_EQ(editor.GetInputAsStnCsv(), QStringLiteral("\"DL1ABC\";\"\";\"Berlin\";\"\""));
    EXPECT_EQ(editor.GetInputAsStnQrgCsv(), QStringLiteral("\"07050000\""));
}

TEST(QrgEditWindow, CallLengthFollowsTheModemKind)
{
    // 80 typed characters are cut to 8 for mtKdx and to 72 for the other two kinds, upper-cased as
    // typed.
    for (const auto &[kind, length] : {std::pair{mtKdx, 8}, std::pair{mtKdxPr, 72}, std::pair{mtTnc, 72}}) {
        TfrmQrgEdit editor(ModemKindOf(kind));
        editor.SetStnLayout();
        editor.show();
        QTest::keyClicks(editor.aedtCall, QString(80, QLatin1Char('a')));
        EXPECT_EQ(editor.aedtCall->text(), QString(length, QLatin1Char('A'))) << int(kind);
    }
}

TEST_F(QrgEditTest, LayoutsShowTheirFields)
{
    // Shown, because isVisible() is false for every child of a hidden window.
    editor.show();
    editor.SetQrgScanLayout();
    EXPECT_TRUE(editor.mbtnOnAir->isVisible());
    EXPECT_TRUE(editor.lblOnAir->isVisible());
    EXPECT_FALSE(editor.aedtCall->isVisible());
    EXPECT_FALSE(editor.aedtName->isVisible());
    EXPECT_TRUE(editor.aedtRem->isVisible());
    EXPECT_TRUE(editor.asedtQrg->isVisible());
    // In the scan layout the frequency field lines up with the remark field.
    EXPECT_EQ(editor.asedtQrg->x(), editor.aedtRem->x());

    editor.SetStnLayout();
    EXPECT_FALSE(editor.mbtnOnAir->isVisible());
    EXPECT_TRUE(editor.aedtCall->isVisible());
    EXPECT_TRUE(editor.aedtName->isVisible());
    EXPECT_FALSE(editor.asedtQrg->isVisible());

    editor.SetQrgStnLayout();
    EXPECT_FALSE(editor.aedtRem->isVisible());
    EXPECT_FALSE(editor.aedtCall->isVisible());
    EXPECT_TRUE(editor.asedtQrg->isVisible());
}

TEST_F(QrgEditTest, FieldRangeAndSteps)
{
    EXPECT_DOUBLE_EQ(editor.qrg(), 1.0);
    // The field starts at 1.0, and 0.01 is raised to its minimum of 0.1.
    editor.setQrg(0.01);
    EXPECT_DOUBLE_EQ(editor.qrg(), 0.1);
    editor.setQrg(7.0);
    // PageUp steps by 0.1 and Up by 0.001.
    QTest::keyClick(editor.asedtQrg, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(editor.qrg(), 7.1);
    QTest::keyClick(editor.asedtQrg, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(editor.qrg(), 7.101);
}

TEST(QrgText, ReadsBackTheTextForm)
{
    struct Case
    {
        const char *text;
        double mhz;
    };
    // A seven-digit "7050000" reads as 70.5, not 7.05, so the leading zero matters. Empty text or
    // text with a letter reads 0, and surrounding spaces are ignored.
    const Case cases[] = {
        {"07050000", 7.05}, {"7050000", 70.5}, {"", 0}, {"70A0000", 0}, {" 14100000 ", 14.1}, {"1", 0.00001},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TfrmQrgEdit::GetStrQrgAsFloat(QString::fromLatin1(c.text)), c.mhz) << c.text;
    EXPECT_EQ(TfrmQrgEdit::FloatQrgAsStr(7.05), QStringLiteral("07050000"));
    EXPECT_EQ(TfrmQrgEdit::FloatQrgAsStr(0.1), QStringLiteral("00100000"));
    // 29.9999995 rounds up to 30000000 instead of being cut to 29999999.
    EXPECT_EQ(TfrmQrgEdit::FloatQrgAsStr(29.9999995), QStringLiteral("30000000"));
}
