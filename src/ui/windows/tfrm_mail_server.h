#pragma once

#include "headed_window.h"

#include <QString>

class LocalMailServers;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class TMyButton;
struct MailDisplay;

// The mail server window of a client station: starts and stops the local
// POP3/SMTP servers (LocalMailServers, the station's) by its RUN button, shows
// whether they run, and the last message the e-mail program fetched (POP3) and
// handed in (SMTP). The servers report from their connection threads; their
// signals arrive here queued. Main thread.
class TfrmMailServer : public HeadedWindow
{
    Q_OBJECT

public:
    static constexpr const char *kCaption = "Qorvane - pocketPost Server 0.1e";
    static constexpr const char *kRunningText = "Server runnig now...";
    static constexpr const char *kStoppedText = "Server stopped!";

    // The servers outlive the window; mainWindow is the window it centres over.
    explicit TfrmMailServer(LocalMailServers &servers, QWidget *mainWindow = nullptr, QWidget *parent = nullptr);
    ~TfrmMailServer() override;

    // --- handlers, also called by tests ---
    // The RUN button was clicked (its Down state already toggled).
    void mbtnRunClick();
    void mbtnWelcomeClick();

    // --- the display ---
    void showServerState(bool running);
    void showPop3Message(const MailDisplay &display);
    void showSmtpMessage(const MailDisplay &display);

    // The bodies of the last messages, kept while the window is hidden.
    const QString &strPop3Data() const { return m_strPop3Data; }
    const QString &strSmtpData() const { return m_strSmtpData; }

protected:
    void windowShown() override;
    void hideEvent(QHideEvent *event) override;

private:
    struct MessageGroup
    {
        QLabel *to = nullptr;
        QLabel *from = nullptr;
        QLabel *subject = nullptr;
        QLabel *date = nullptr;
        QPlainTextEdit *memo = nullptr;
    };

    void buildRunRow();
    QGroupBox *buildMessageGroup(const QString &caption, const char *const names[5], MessageGroup &group);
    void showMessage(const MailDisplay &display, const MessageGroup &group, QString &kept);

    LocalMailServers &m_servers;
    QString m_strPop3Data;
    QString m_strSmtpData;
    TMyButton *mbtnRun = nullptr;
    TMyButton *mbtnWelcome = nullptr;
    QLabel *Label1 = nullptr;
    MessageGroup m_pop3;
    MessageGroup m_smtp;
};
