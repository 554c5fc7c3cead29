// qt_window_peer: the plainest Qt Widgets program, the peer that the
// station's start and its idle running are held against.
//
//   qt_window_peer shown       shows one window and prints, once it is
//                              painted, the wall-clock time in ms since the
//                              epoch; then it ends
//   qt_window_peer ticks MS    shows one window and wakes every MS ms for
//                              nothing, as a program that only polls would;
//                              runs until it is ended

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class PeerWindow : public QWidget
{
public:
    explicit PeerWindow(bool tellShown)
        : m_tellShown(tellShown)
    {
        setWindowTitle(QStringLiteral("peer"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("A trivial window"), this));
        resize(596, 587);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!m_tellShown || m_told)
            return;
        m_told = true;
        // After this paint has been flushed to the window.
        QTimer::singleShot(0, this, [] {
            std::printf("%lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

private:
    bool m_tellShown;
    bool m_told = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("shown")) {
        PeerWindow window(true);
        window.show();
        return QApplication::exec();
    }
    if (args.value(0) == QLatin1String("ticks") && args.value(1).toInt() > 0) {
        PeerWindow window(false);
        window.show();
        QTimer tick;
        tick.setSingleShot(true);
        tick.setInterval(args.value(1).toInt());
        QObject::connect(&tick, &QTimer::timeout, &tick, qOverload<>(&QTimer::start));
        tick.start();
        return QApplication::exec();
    }
    std::fprintf(stderr, "usage: qt_window_peer shown | ticks MS\n");
    return 2;
}
