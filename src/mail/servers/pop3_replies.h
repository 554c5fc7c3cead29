#pragma once

#include "local_session.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>

class MessageReader;
class ProgramLog;

// The POP3 server's long replies, made a piece at a time.

// Writes content as the lines of a multi-line response, in parts of any
// size: every line ends in CR LF (a bare LF gets its CR, a last line without
// line end gets both) and a line that begins with "." gets a second one.
class MultiLineWriter
{
public:
    void append(QByteArray &out, QByteArrayView part);
    // The last line's end when it has none, and the "." line.
    void finish(QByteArray &out) const;

private:
    bool m_atLineStart = true;
    bool m_afterCr = false; // the last byte written is a CR within its line
};

// The octets of content in such a response, before the stuffing and without
// the "." line (what STAT and LIST report), counted a part at a time.
class SentSizeCounter
{
public:
    void add(QByteArrayView part);
    qint64 total() const;

private:
    qint64 m_size = 0;
    char m_last = 0; // the last byte added; 0 before any
};

// A message held in memory, sent as a multi-line response.
class MessageReply final : public LongReply
{
public:
    explicit MessageReply(QByteArray content);
    Step next(QByteArray &out, qsizetype budget) override;

private:
    const QByteArray m_content;
    qsizetype m_position = 0;
    MultiLineWriter m_writer;
};

// A message sent as a multi-line response as it is read from its file. A
// file that breaks off on the way is logged, and the reply is broken.
class MessageFileReply final : public LongReply
{
public:
    // log outlives the reply.
    MessageFileReply(std::unique_ptr<MessageReader> reader, ProgramLog &log);
    ~MessageFileReply() override;
    Step next(QByteArray &out, qsizetype budget) override;

private:
    std::unique_ptr<MessageReader> m_reader;
    ProgramLog &m_log;
    MultiLineWriter m_writer;
};

// A reply made by a function called again and again: piece() appends the
// next piece, adds the work it took (always some) to work and says whether
// the reply is complete.
class PieceByPiece final : public LongReply
{
public:
    using Piece = std::function<bool(QByteArray &out, qsizetype &work)>;

    explicit PieceByPiece(Piece piece);
    Step next(QByteArray &out, qsizetype budget) override;

private:
    Piece m_piece;
};
