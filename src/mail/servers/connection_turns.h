#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

class LocalServerConnection;

// The main thread's time for the local servers' connections. A connection
// with something to do (input to answer, room in its socket for more of a
// long reply) asks for a turn; the turns go round in order, one piece of
// work each, until a few milliseconds are spent, and the rest wait for the
// next pass of the event loop. So however many clients fetch large messages
// at once, the poll tick and the windows wait a few milliseconds at most.
class ConnectionTurns : public QObject
{
    Q_OBJECT

public:
    // The time the connections get in one pass of the event loop.
    static constexpr qint64 kPassNs = 5 * 1000 * 1000;

    explicit ConnectionTurns(QObject *parent = nullptr);

    // Once in the round however often it asks.
    void ask(LocalServerConnection *connection);
    // Out of the round (the connection ends).
    void withdraw(LocalServerConnection *connection);

private:
    void runPass();

    QList<LocalServerConnection *> m_round;
    QTimer m_pass;
};
