#include "protocol_answers.h"

#include "ansi_codec.h"
#include "hf_session.h"
#include "modem_link.h"
#include "program_log.h"
#include "thread_handover.h"

#include <QList>

namespace {

// Blanks, line ends and other control characters at both ends go.
QByteArray trimmedDetail(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<quint8>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<quint8>(text[end - 1]) <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

// Lines end in CR LF, CR or LF; an empty text is one empty line.
QList<QByteArray> detailLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    lines.append(line);
    return lines;
}

// A detail line as the peer gets it: in pieces that fit a line it reads
// whole, cut at blanks, since the peer joins its pieces with a blank.
QList<QByteArray> piecesForPeer(const QByteArray &line, qsizetype room)
{
    QList<QByteArray> pieces;
    qsizetype at = 0;
    while (line.size() - at > room) {
        qsizetype cut = line.lastIndexOf(' ', at + room);
        if (cut <= at)
            cut = at + room; // a word longer than a line: cut within it
        pieces.append(trimmedDetail(line.mid(at, cut - at)));
        at = cut;
        while (at < line.size() && line[at] == ' ')
            ++at;
    }
    pieces.append(line.mid(at));
    return pieces;
}

} // namespace

ProtocolAnswers::ProtocolAnswers(ModemLink &link, const HfSession &hf, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_hf(hf)
{
}

void ProtocolAnswers::AddKdxAnsOk()
{
    m_link.AddKdxStr("ans:" + QByteArray::number(kAnsOk));
}

QByteArray ProtocolAnswers::ErrorCodeText(qint32 code) const
{
    return ErrorCodeText(code, m_hf.con().strHisCallOnly);
}

QByteArray ProtocolAnswers::ErrorCodeText(qint32 code, const QByteArray &hisCallOnly)
{
    switch (code) {
    case kFreeText: return QByteArray();
    case 8000: return "Server version out of date.";
    case 8010: return "Client version out of date.";
    case 8100: return "Server chat mode answer timeout.";
    case 8110: return "Client answer timeout.";
    case 9000: return "BIN transfer CRC error. Try again now...";
    case 9001: return "Client to client access denied.";
    case 9002: return "Status ID not found.";
    case 9003: return "Status ID Header Error.";
    case 9004: return "Program access denied.";
    case 9005: return "Login BIN-Mode error " + hisCallOnly + ".";
    case 9006: return "User access denied for " + hisCallOnly + ".";
    case 9007: return "Server " + hisCallOnly + " offline!";
    case 9008: return "Program access denied, please check your controller settings!";
    case 9010: return "No login data received.";
    case 9012: return "POP3 internet server connection error.";
    case 9013: return "POP3 delete internet server connection error.";
    case 9014: return "SMTP internet server connection error.";
    case 9020: return "MTC mail package not found.";
    case 9021: return "MTC error do ListMail (POP3).";
    case 9022: return "MTC error do ReadMail (POP3).";
    case 9030: return "MTS mail package not found.";
    case 9040: return "BIN file can't be sent.";
    case 9041: return "BIN file can't be stored.";
    case 9050: return "Raw file can't be sent.";
    case 9060: return "Mail list version error.";
    case 9061: return "Mail list file error.";
    case 9070: return "Mail Action file not found...";
    case 9071: return "Mail Action List version error.";
    default: return "Unknown error code.";
    }
}

std::optional<ProtocolAnswers::ErrorLine> ProtocolAnswers::ReadErrorLine(const QByteArray &line,
                                                                        const QByteArray &ownCall)
{
    static const QByteArray kErrorWord("ERROR ");
    if (!line.startsWith(kErrorWord))
        return std::nullopt;
    const qsizetype colon = line.indexOf(": ", kErrorWord.size());
    if (colon < 0)
        return std::nullopt;
    bool isNumber = false;
    const qint32 code = line.mid(kErrorWord.size(), colon - kErrorWord.size()).toInt(&isNumber);
    if (!isNumber || code == kFreeText || code == kAnsOk)
        return std::nullopt;
    QByteArray text = line.mid(colon + 2);
    const QByteArray fixedText = ErrorCodeText(code, ownCall);
    if (text.startsWith(fixedText))
        text = text.mid(fixedText.size());
    // The peer's bytes go into this station's log file and event list: no
    // control byte (a terminal's escape sequence, a NUL) comes along.
    for (char &byte : text) {
        if (static_cast<quint8>(byte) < ' ' || byte == '\x7F')
            byte = ' ';
    }
    return ErrorLine{code, trimmedDetail(text)};
}

void ProtocolAnswers::AddKdxAnsErr(qint32 intErrorCode, const QByteArray &strAdd, bool bolHfTx)
{
    callOnOwnerThread(this, [this, intErrorCode, strAdd, bolHfTx] {
        addKdxAnsErrHere(intErrorCode, strAdd, bolHfTx);
    });
}

void ProtocolAnswers::addKdxAnsErrHere(qint32 code, const QByteArray &detail, bool toPeer)
{
    const QByteArray fixedText = ErrorCodeText(code);
    const QByteArray errorPrefix = "ERROR " + QByteArray::number(code) + ": " + fixedText + ' ';
    // One line or several: either way each detail line makes one error row.
    for (const QByteArray &line : detailLines(trimmedDetail(detail))) {
        if (code == kFreeText) {
            m_link.log().AddLogError(AnsiCodec::toUnicode(line));
            if (toPeer)
                m_link.AddKdxConnectedStr(line);
            continue;
        }
        m_link.log().AddLogError(AnsiCodec::toUnicode(errorPrefix + line));
        if (!toPeer)
            continue;
        // A line longer than the peer reads whole (an internet server's long
        // reply) goes in several error lines, which the peer's answer joins.
        for (const QByteArray &piece : piecesForPeer(line, kMaxErrorLineRead - errorPrefix.size()))
            m_link.AddKdxConnectedStr(errorPrefix + piece);
    }
    if (toPeer && code != kFreeText)
        m_link.AddKdxConnectedStr("ans:" + QByteArray::number(code));
}
