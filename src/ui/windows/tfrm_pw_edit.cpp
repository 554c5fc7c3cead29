/*
 * Edits a file of call signs and passwords: a list of the file's call signs, a call-sign field and
 * a password field, and Save, Delete and Close buttons. editList sets the file path and shows the
 * window; showing centres it and loads the list. Each Save or Delete reads the file afresh through
 * AccessList, applies the change, then reloads the list and empties the fields. Closing clears the
 * path, so each opening needs editList again.
 */
#include "tfrm_pw_edit.h"

#include "access_list.h"
#include "ansi_codec.h"
#include "form_centring.h"
#include "my_button.h"
#include "password_field.h"
#include "tfrm_my_msg_dialog.h"
#include "upper_case_field.h"
#include "window_identity.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// The password field accepts at most this many characters.
constexpr int kMaxPasswordLength = 32;

// The buttons all share a 75 by 25 minimum size and a TMyButton identity.
TMyButton *makeButton(QWidget &parent, const char *name, const QString &caption)
{
    auto *button = new TMyButton(&parent);
    setWindowIdentity(*button, name, "TMyButton");
    button->setCaption(caption);
    button->setMinimumSize(75, 25);
    return button;
}

} // namespace

TfrmPwEdit::TfrmPwEdit(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowIdentity(*this, "frmPwEdit", "TfrmPwEdit");
    setWindowTitle(QStringLiteral("TOVmail - password edit"));
    buildWindow();
}

void TfrmPwEdit::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    // The header is rich text, with one word in red.
    auto *header = new QLabel(QStringLiteral("<b><font color=\"#FF0000\">TOV</font>mail - password edit</b>"), this);
    setWindowIdentity(*header, "mlblCaption", "TMyLabel");
    layout->addWidget(header);

    lbxCall = new QListWidget(this);
    setWindowIdentity(*lbxCall, "lbxCall", "TListBox");
    // A click copies the chosen call sign into the edit field.
    connect(lbxCall, &QListWidget::itemClicked, this, &TfrmPwEdit::lbxCallClick);
    layout->addWidget(lbxCall);

    auto *fields = new QFormLayout;
    aedtCall = new QLineEdit(this);
    setWindowIdentity(*aedtCall, "aedtCall", "TAdvEdit");
    aedtCall->setMaxLength(AccessList::kMaxCallLength);
    // Call signs are upper case only.
    MakeUpperCaseField(*aedtCall);
    fields->addRow(QStringLiteral("Callsign"), aedtCall);
    aedtPw = new QLineEdit(this);
    setWindowIdentity(*aedtPw, "aedtPw", "TAdvEdit");
    MakePasswordField(*aedtPw);
    aedtPw->setMaxLength(kMaxPasswordLength);
    fields->addRow(QStringLiteral("Password"), aedtPw);
    layout->addLayout(fields);

    auto *buttons = new QHBoxLayout;
    mbtnSave = makeButton(*this, "mbtnSave", QStringLiteral("Save"));
    mbtnDel = makeButton(*this, "mbtnDel", QStringLiteral("Delete"));
    mbtnClose = makeButton(*this, "mbtnClose", QStringLiteral("Close"));
    connect(mbtnSave, &TMyButton::OnClick, this, &TfrmPwEdit::mbtnSaveClick);
    connect(mbtnDel, &TMyButton::OnClick, this, &TfrmPwEdit::mbtnDelClick);
    // Close goes through closeEvent, which wipes the path, the fields and the list.
    connect(mbtnClose, &TMyButton::OnClick, this, &QWidget::close);
    buttons->addWidget(mbtnSave);
    buttons->addWidget(mbtnDel);
    buttons->addStretch(1);
    buttons->addWidget(mbtnClose);
    layout->addLayout(buttons);
    resize(260, 320);
}

// The path is set before show because showEvent loads the list from it.
void TfrmPwEdit::editList(const QString &filePath)
{
    m_strPwFilePath = filePath;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TfrmPwEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With no path, an error is shown and loadList leaves the list empty.
    if (m_strPwFilePath.isEmpty())
        TfrmMyMsgDialog::MyShowError(QString::fromLatin1(kPathNotSetText));
    // The window is centred on its owner's top-level window, or on the screen when it has no
    // owner.
    if (const QWidget *owner = parentWidget())
        CenterFormOnForm(*owner->window(), *this);
    else
        CenterFormOnScreen(*this);
    loadList();
}

void TfrmPwEdit::closeEvent(QCloseEvent *event)
{
    // Clearing the path means a later show without editList reports the missing path; clearing the
    // fields leaves no password behind in them.
    m_strPwFilePath.clear();
    clearEdits();
    lbxCall->clear();
    QWidget::closeEvent(event);
}

void TfrmPwEdit::loadList()
{
    // The list is emptied first, so reloading never shows an entry twice.
    lbxCall->clear();
    if (m_strPwFilePath.isEmpty())
        return;
    AccessList list(m_strPwFilePath);
    QString error;
    // The error dialog does not block, and the list is still filled from whatever callSigns
    // returns.
    if (!list.load(&error))
        TfrmMyMsgDialog::MyShowError(error);
    lbxCall->addItems(list.callSigns());
}

void TfrmPwEdit::clearEdits()
{
    aedtCall->clear();
    aedtPw->clear();
}

QByteArray TfrmPwEdit::typedCall() const
{
    // Surrounding spaces are trimmed, so a field holding only spaces counts as empty.
    return AnsiCodec::fromUnicode(aedtCall->text().trimmed());
}

void TfrmPwEdit::mbtnSaveClick()
{
    if (typedCall().isEmpty()) {
        TfrmMyMsgDialog::MyShowError(QString::fromLatin1(AccessList::kCallsignEmptyText));
        return;
    }
    AccessList list(m_strPwFilePath);
    QString error;
    // The file is read afresh for each save; if loading fails Save is skipped, and either error's
    // text is shown.
    if (!list.load(&error) || !list.Save(typedCall(), AnsiCodec::fromUnicode(aedtPw->text()), &error)) {
        TfrmMyMsgDialog::MyShowError(error);
        return;
    }
    // Reloading shows the file as it is after the save.
    loadList();
    clearEdits();
}

void TfrmPwEdit::mbtnDelClick()
{
    // An empty call sign on Delete is ignored silently, unlike Save, which reports it.
    if (typedCall().isEmpty())
        return;
    AccessList list(m_strPwFilePath);
    QString error;
    if (!list.load(&error) || !list.Delete(typedCall(), &error)) {
        TfrmMyMsgDialog::MyShowError(error);
        return;
    }
    loadList();
    clearEdits();
    lbxCall->clearSelection();
}

void TfrmPwEdit::lbxCallClick()
{
    // Only call signs are listed, so the password field is always emptied rather than filled.
    if (QListWidgetItem *item = lbxCall->currentItem())
        aedtCall->setText(item->text());
    aedtPw->clear();
}
