/*
 * Round-robin scheduler: a zero-interval single-shot timer runs one pass per event-loop turn,
 * taking connections from the front and queuing those whose servePiece() reports more work at the
 * back.
 */
#include "connection_turns.h"

#include "local_server_connection.h"

#include <QElapsedTimer>

ConnectionTurns::ConnectionTurns(QObject *parent)
    : QObject(parent)
{
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &ConnectionTurns::runPass);
}

void ConnectionTurns::ask(LocalServerConnection *connection)
{
    if (!m_round.contains(connection))
        m_round.append(connection);
    if (!m_pass.isActive())
        m_pass.start();
}

void ConnectionTurns::withdraw(LocalServerConnection *connection)
{
    m_round.removeAll(connection);
}

void ConnectionTurns::runPass()
{
    QElapsedTimer spent;
    spent.start();
    // Time is checked before each piece, so a single piece may run past kPassNs, and at least one
    // piece runs in every pass.
    while (!m_round.isEmpty() && spent.nsecsElapsed() < kPassNs) {
        LocalServerConnection *connection = m_round.takeFirst();
        // It may ask again meanwhile (its socket reports bytes written): still once.
        if (connection->servePiece())
            ask(connection);
    }
    if (!m_round.isEmpty())
        m_pass.start();
}
