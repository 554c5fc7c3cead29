#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The program's own message box for every error, notice and yes/no question,
// with its texts in German or English. It never blocks: a routine builds the
// dialog, shows it modal to the windows and returns at once; the answer goes
// to a callback when the user closes it, and the dialog frees itself.
class TfrmMyMsgDialog : public QDialog
{
    Q_OBJECT

public:
    enum TMsgDialogLanguage : quint8 {
        mdlGerman = 0,
        mdlEnglish = 1,
    };
    // The language of the dialogs to come: German until the main window
    // switches it to English.
    static inline quint8 MsgDialogLanguage = mdlGerman;

    // Receives the dialog's result: UserNotices::mrOk, mrYes, mrNo or mrEsc.
    using Answer = std::function<void(int result)>;

    // The five routines; types and results are those of UserNotices. Each
    // returns the shown dialog.
    static TfrmMyMsgDialog *MyShowError(const QString &text);
    static TfrmMyMsgDialog *MyShowInfo(const QString &text);
    static TfrmMyMsgDialog *MyShowInfoDetails(const QString &text, const QString &details);
    // Yes and No; Esc answers mrEsc. Callers take mrYes as yes, anything else as no.
    static TfrmMyMsgDialog *MyShowConfirm(const QString &text, Answer answer);
    // A question with the picture and header of dialogType.
    static TfrmMyMsgDialog *MyShowConfirmType(const QString &text, quint8 dialogType, Answer answer);
    // A notice with OK in the look of dialogType; details non-empty show the details box.
    static TfrmMyMsgDialog *MyShowNotice(quint8 dialogType, const QString &text, const QString &details);
    // An error with its reason in the details box, shown without blocking
    // the other windows: the station works on while it is open.
    static TfrmMyMsgDialog *MyShowErrorAside(const QString &text, const QString &details);

    explicit TfrmMyMsgDialog(QWidget *parent = nullptr);

    void SetDialogType(quint8 dialogType);
    // OK for types 0 to 2, Yes and No for type 3; the first of them takes the focus.
    void SetButtons(quint8 dialogType);
    void setText(const QString &text);
    // The details box with its text, shown or hidden.
    void setDetails(const QString &details, bool shown);
    // Sizes and places everything for the text, then shows the dialog centred
    // over the main window (on the screen while there is none).
    void ArrangeAndShow();

    // Closes the dialog without calling its answer: the asker no longer waits.
    void withdraw();

    quint8 dialogType() const { return m_dialogType; }

    // Esc and closing the window answer mrEsc.
    void reject() override;

private:
    // With details, the details box shows them, also when they are empty.
    static TfrmMyMsgDialog *showNew(quint8 pictureType, quint8 buttonType, const QString &text,
                                    std::optional<QString> details, Answer answer,
                                    Qt::WindowModality modality = Qt::ApplicationModal);
    void buildControls();
    void applyLanguage();

    quint8 m_dialogType = 0;
    Answer m_answer;

    QFrame *mpnlHead = nullptr;
    QLabel *mlblHead = nullptr;
    QFrame *mpnlMain = nullptr;
    QLabel *imgPic = nullptr;
    QLabel *lblInfo = nullptr;
    QFrame *mpnlAdvance = nullptr;
    QPlainTextEdit *memAdv = nullptr;
    QPushButton *mbtnOk = nullptr;
    QPushButton *mbtnYes = nullptr;
    QPushButton *mbtnNo = nullptr;
    QLabel *lblHeadError = nullptr;
    QLabel *lblHeadWarning = nullptr;
    QLabel *lblHeadInfo = nullptr;
    QLabel *lblHeadConfirm = nullptr;
};
