#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class TMyButton;

// The editor of an access list (access_server.dat or access_user.dat): call
// signs with their passwords, stored coded for this PC. The list itself is
// AccessList's; this window only edits it.
class TfrmPwEdit : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kPathNotSetText = "PW file path not set!";

    explicit TfrmPwEdit(QWidget *parent = nullptr);

    // Shows the editor for the list at filePath, program-modal, without waiting.
    void editList(const QString &filePath);
    QString strPwFilePath() const { return m_strPwFilePath; }

    // The buttons' and the list box's handlers.
    void mbtnSaveClick();
    void mbtnDelClick();
    void lbxCallClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void loadList();
    void clearEdits();
    QByteArray typedCall() const;

    QString m_strPwFilePath;
    QListWidget *lbxCall = nullptr;
    QLineEdit *aedtCall = nullptr;
    QLineEdit *aedtPw = nullptr;
    TMyButton *mbtnSave = nullptr;
    TMyButton *mbtnDel = nullptr;
    TMyButton *mbtnClose = nullptr;
};
