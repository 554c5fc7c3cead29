#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Splits what the PC types in terminal mode into command lines: ESC starts a
// command (dropping any half line before it, such as a host-mode frame sent to
// a modem that is not in host mode), CR ends it, CAN clears it, LF and the
// flow-control bytes XON/XOFF are ignored. Lines without ESC ("VER #") count too.
class TerminalReader
{
public:
    struct Line
    {
        bool escaped = false;
        QByteArray text;
    };

    std::optional<Line> feed(quint8 byte);
    void reset();

private:
    static constexpr int kMaxLine = 512;

    bool m_escaped = false;
    QByteArray m_text;
};

// Watches a byte stream for the KISS exit frame $C0 $FF $C0.
class KissExitDetector
{
public:
    bool feed(quint8 byte);
    void reset() { m_seen = 0; }

private:
    int m_seen = 0;
};
