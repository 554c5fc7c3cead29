// Two stations with their main windows on linked simulated modems: the user
// asks for a chat with C, calls, types, and disconnects, twice in one run.
// Checked on what each window shows.

#include "ether.h"
#include "main_window_controls.h"
#include "modem_link_probe.h"
#include "my_button.h"
#include "my_input_memo.h"
#include "my_panel.h"
#include "rich_view.h"
#include "run_control.h"
#include "run_station.h"
#include "tfrm_main.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr int kSettleMs = 40000;
constexpr int kSessionMs = 60000;
constexpr const char *kServerCall = "DB0SRV";
constexpr const char *kClientCall = "DL1CLI";

// A station set up as RUN expects it, with its main window.
struct WindowStation : SimulatedStation
{
    WindowStation(Ether &ether, const QByteArray &call, bool server, TComLan comLan)
        : SimulatedStation(ether)
    {
        prepareForRun(call, server, comLan);
        window = std::make_unique<TfrmMain>(station);
        window->show();
    }
    ~WindowStation() { window.reset(); }

    TMyButton &button(const char *name) { return mainButton(*window, name); }
    TMyInputMemo &typing() { return *window->findChild<TMyInputMemo *>(QStringLiteral("mimMain")); }
    bool chatShown() { return !button("mbtnChat").isHidden() && window->mpnlChatMode().isVisible(); }
    QString received() { return window->rvChatRxIn().toPlainText(); }
    QString sent() { return window->rvChatTxOut().toPlainText(); }

    // Where each of these buttons stands in the window, and whether a click
    // at its centre reaches it.
    std::map<std::string, QRect> places(std::initializer_list<const char *> names)
    {
        // As laid out after the last change of what shows.
        for (int nesting = 0; nesting < 4; ++nesting)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::map<std::string, QRect> result;
        for (const char *name : names) {
            TMyButton &b = button(name);
            const QRect place(b.mapTo(window.get(), QPoint(0, 0)), b.size());
            EXPECT_EQ(window->childAt(place.center()), &b) << name << " does not take its own click";
            result[name] = place;
        }
        return result;
    }

    std::unique_ptr<TfrmMain> window;
};

class ChatWindowsTest : public ::testing::Test
{
protected:
    void press(WindowStation &s, const char *name) { QTest::mouseClick(&s.button(name), Qt::LeftButton); }

    void runBoth()
    {
        press(server, "mbtnConKdx");
        press(client, "mbtnConKdx");
        const auto running = [&] {
            return server.runState() == RunState::Running && client.runState() == RunState::Running;
        };
        ASSERT_TRUE(QTest::qWaitFor(running, kSettleMs)) << logs();
        ASSERT_TRUE(QTest::qWaitFor([&] { return inside(client.link).queues().commandCount() == 0; }, kSettleMs));
    }

    // C, the server's call, CONNECT HF-SERVER: the chat opens on both sides.
    void openChat()
    {
        press(client, "mbtnConChat");
        ASSERT_TRUE(client.button("mbtnConChat").Down());
        client.window->aedtHisCall().setText(QString::fromLatin1(kServerCall));
        press(client, "mbtnCall");
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.chatShown() && server.chatShown(); }, kSessionMs)) << logs();
    }

    // The client's user types; the server's window shows it, the client's
    // shows it sent.
    void type(const QString &words)
    {
        QTest::keyClicks(&client.typing(), words);
        QTest::keyClick(&client.typing(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.received().contains(words) && client.sent().contains(words); },
                                    kSessionMs))
            << logs();
    }

    void disconnect()
    {
        press(client, "mbtnDisc");
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.idle() && server.idle(); }, kSessionMs)) << logs();
    }

    std::string logs() const { return "client:\n" + client.log() + "\nserver:\n" + server.log(); }

    Ether ether;
    WindowStation server{ether, kServerCall, true, clLan};
    WindowStation client{ether, kClientCall, false, clCom};
};

} // namespace

TEST_F(ChatWindowsTest, EachChatStartsEmptyAndItsButtonGoesWithIt)
{
    const auto stoppedPlaces = client.places({"mbtnSetup", "mbtnConKdx"});
    runBoth();
    const auto idlePlaces = client.places({"mbtnConTest", "mbtnConChat", "mbtnCall", "mbtnConKdx"});
    for (WindowStation *s : {&client, &server})
        EXPECT_TRUE(s->button("mbtnChat").isHidden());

    // The first chat: the client's words reach the server; one word is left unsent.
    openChat();
    for (WindowStation *s : {&client, &server})
        EXPECT_TRUE(s->button("mbtnChat").Down());
    type(QStringLiteral("hello from the boat"));
    QTest::keyClicks(&client.typing(), QStringLiteral("unsent"));
    disconnect();

    // The chat's button and panel have gone with the link: T, C, CONNECT and
    // STOP stand where they stood and take their own clicks.
    for (WindowStation *s : {&client, &server}) {
        EXPECT_TRUE(s->button("mbtnChat").isHidden());
        EXPECT_FALSE(s->window->mpnlChatMode().isVisible());
    }
    EXPECT_EQ(client.places({"mbtnConTest", "mbtnConChat", "mbtnCall", "mbtnConKdx"}), idlePlaces);

    // The second chat begins with empty panes and an empty typing field on both sides.
    openChat();
    for (WindowStation *s : {&client, &server}) {
        EXPECT_TRUE(s->received().isEmpty()) << s->received().toStdString();
        EXPECT_TRUE(s->sent().isEmpty()) << s->sent().toStdString();
        EXPECT_TRUE(s->typing().toPlainText().isEmpty()) << s->typing().toPlainText().toStdString();
    }
    type(QStringLiteral("second chat"));
    EXPECT_FALSE(server.received().contains(QStringLiteral("hello")));
    disconnect();
    EXPECT_TRUE(client.button("mbtnChat").isHidden());
    EXPECT_EQ(client.places({"mbtnConTest", "mbtnConChat", "mbtnCall", "mbtnConKdx"}), idlePlaces);

    // Stopped again: SETUP and RUN too.
    press(client, "mbtnConKdx");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.runState() == RunState::Stopped; }, kSettleMs)) << logs();
    EXPECT_TRUE(client.button("mbtnChat").isHidden());
    EXPECT_EQ(client.places({"mbtnSetup", "mbtnConKdx"}), stoppedPlaces);
}
