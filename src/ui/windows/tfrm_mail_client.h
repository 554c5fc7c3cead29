#pragma once

#include "headed_window.h"

class MailClient;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QStatusBar;
class QTreeWidget;
class TMyButton;
struct MailView;

// The internet mail client window of the server role: the messages the reader
// handled in this session (lv1), the stored message of a clicked row, and the
// button that sends mailcout to the caller's SMTP server. MailClient (the
// station's) does the work; the window shows what it reports. Main thread.
class TfrmMailClient : public HeadedWindow
{
    Q_OBJECT

public:
    static constexpr const char *kCaption = "Qorvane - pocketPost Client 0.1e";
    static constexpr const char *kNoMessagesText = "No Messages";

    // The client outlives the window; mainWindow is the window it centres over.
    explicit TfrmMailClient(MailClient &client, QWidget *mainWindow = nullptr, QWidget *parent = nullptr);

    // --- handlers, also called by tests ---
    void lv1Click(int row);
    void SendMailsClick();

    QTreeWidget &lv1() { return *m_lv1; }
    QString statusText() const;

private:
    void buildMessageView();
    void buildButtons();
    void addRow(const QString &from, const QString &subject, const QString &date, const QString &size);
    void clearRows();
    void showMessage(const MailView &view);

    MailClient &m_client;
    QTreeWidget *m_lv1 = nullptr;
    QLabel *lblTo = nullptr;
    QLabel *lblFrom = nullptr;
    QLabel *lblSubject = nullptr;
    QLabel *lblDate = nullptr;
    QPlainTextEdit *memMessage = nullptr;
    QListWidget *lbxAttachments = nullptr;
    TMyButton *mbtnCheckMessages = nullptr;
    TMyButton *mbtnSendMails = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *m_statusPanel = nullptr;
};
