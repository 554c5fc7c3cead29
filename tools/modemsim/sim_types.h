#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What the simulator plays and how it misbehaves. Plain values: tests set them
// directly, the command line and the control input set them by name
// (sim_options.h).

enum class SimKind {
    KdxHf, // KDX modem in its HF mode: CRC host mode, data channel 4, echo code 8
    KdxPr, // KDX modem in packet-radio mode: data channel 1, echo from the monitor
    Tnc,   // Sentrel TNC: plain host mode expected, data channel 1
};

enum class SimMode {
    Kiss,      // ignores everything until $C0 $FF $C0
    Terminal,  // ESC command lines
    HostPlain, // entered with JHOST1
    HostCrc,   // entered with JHOST4 or JHOST5
};

enum class Chunking {
    Whole,      // every answer in one write
    ByteByByte, // one write per byte
    Random,     // random pieces from a seeded generator
};

struct SimIdentity
{
    SimKind kind = SimKind::KdxHf;
    QByteArray modelLetter = "E"; // field 0 of the "VER #" answer
    QByteArray firmware = "3.12";
    QByteArray bios = "1.05";
    QByteArray attributes = "ATT";
    std::optional<QByteArray> serialNumber = QByteArray("4711");
    QByteArray tncFirmware = "1.5"; // the Sentrel "%V" answer
    QByteArray call;                // own call on the ether; "I<call>" sets it too

    int dataChannel() const { return kind == SimKind::KdxHf ? 4 : 1; }
    // Level-4 models take 24 frames, the others 16.
    bool isLevel4() const;
    int frameLimit() const { return isLevel4() ? 24 : 16; }
};

struct SimKnobs
{
    // Terminal mode.
    bool startInKiss = false;
    bool silentTerminal = false;   // answers no terminal command
    int truncateVerAnswer = -1;    // cut the "VER #" line to this many characters

    // How answers reach the wire.
    Chunking chunking = Chunking::Whole;
    quint32 chunkSeed = 1;
    int chunkGapMs = 2;            // pause between pieces, so they arrive apart

    // Faults in host mode.
    bool silence = false;          // reads and records, executes and answers nothing
    bool dropNextAnswer = false;   // executes the next frame but writes no answer
    bool corruptNextCrc = false;   // the next answer leaves with a wrong CRC
    QByteArray garbageBeforeNextAnswer;

    // Link status and modem status.
    int freeFrames = -1;                  // -1: from the sending buffer
    int repeats = 0;                      // the fifth number of the "L" answer: frames repeated on the air
    std::optional<int> statusMode;        // 0..7 (7: channel busy); default from the link
    std::optional<int> statusDirection;   // 0 IRS, 1 ISS; default from the link
    std::optional<int> statusState;       // 0..7; default from the link
    int frequencyOffset = 0;              // status byte 4, -128..127 (-128: no value)
    bool scanStop = false;                // the answer to "%W0"

    // The ether.
    int airBytesPerSecond = 0;     // 0: as fast as the event loop goes
    int connectDelayMs = 0;
    bool lostDisconnect = false;   // "D" is acknowledged and never reaches the peer: the link stays
};

// A terminal line as received: ESC prefix or not, the text up to CR.
struct TerminalLine
{
    qint64 atMs = 0;
    bool escaped = false;
    QByteArray text;
};

// A host-mode frame as received and understood.
struct ReceivedFrame
{
    qint64 atMs = 0;
    quint8 channel = 0;
    bool command = false;
    bool firstFrame = false; // CRC: bit 6
    bool toggle = false;     // CRC: bit 7
    bool repeat = false;     // answered with the last answer, not executed
    QByteArray data;
};
