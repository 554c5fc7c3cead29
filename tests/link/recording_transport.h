#pragma once

#include "link_transport.h"

#include <QByteArray>
#include <QList>

// A transport that keeps what the link writes.
class RecordingTransport final : public LinkTransport
{
public:
    bool isOpen() const override { return open; }
    void write(const QByteArray &bytes) override { written.append(bytes); }

    bool open = true;
    QList<QByteArray> written;
};
