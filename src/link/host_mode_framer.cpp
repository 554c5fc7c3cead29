/*
 * Builds host-mode frames and reassembles the modem's answers byte by byte, sharing channel and
 * answer state with the link through the referenced TCrcExtHostmode. buildFrame records the frame,
 * resets the answer state and emits either a plain frame or a CRC frame. A CRC frame has two
 * stuff-byte headers, toggle and first-frame bits, stuffing and an inverted CRC16. receive hands
 * each byte to the plain or the CRC path. noteAnswerBytes reads channel and code once two bytes
 * are in, and isComplete decides from the code when the answer is whole. finishAnswer checks the
 * CRC, strips the framing and accepts. After that, bytes are discarded until buildFrame or
 * repeatFrame resets the state.
 */
#include "host_mode_framer.h"

#include "crc16.h"

namespace {

constexpr quint8 kStuff = 0xAA;
constexpr quint8 kRepeatMark = 0x55;

quint8 byteAt(const QByteArray &bytes, qsizetype index)
{
    return static_cast<quint8>(bytes.at(index));
}

bool isTextCode(quint8 code)
{
    return code >= 1 && code <= 5;
}

bool isDataCode(quint8 code)
{
    return code >= 6 && code <= 8;
}

} // namespace

HostModeFramer::HostModeFramer(TCrcExtHostmode &hmData)
    : m_hm(hmData)
{
}

void HostModeFramer::ResetHostAnswer()
{
    m_headerSearch = true;
    m_lastRead = 0;
    m_ans.clear();
    m_rawAns.clear();
    m_answerFinished = false;
}

void HostModeFramer::ResetPollState()
{
    m_hm.bytAnsChn = 0xFF;
    m_hm.bytAnsCodeRaw = 0xFF;
    m_hm.bytAnsCode = 0xFF;
    m_ansOk = false;
    m_ansComplete = false;
    m_ansCodeValid = false;
}

void HostModeFramer::appendStuffed(quint8 byte, quint16 &crc)
{
    Crc16Update(byte, crc);
    m_lastTx.append(static_cast<char>(byte));
    // A data byte equal to kStuff is followed by a 0 so the receiver can tell it from the header
    // pair; the CRC covers only the byte itself.
    if (byte == kStuff)
        m_lastTx.append('\0');
}

QByteArray HostModeFramer::buildFrame(quint8 channel, bool isCommand, const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxFrameData)
        return {};
    m_hm.bytLoChn = channel;
    m_hm.bolLoCmd = isCommand;
    m_hm.astrLoData = data;
    ResetPollState();
    ResetHostAnswer();

    // The length byte is size minus one: 1 byte sends 0, 256 bytes send 255, which is why larger
    // data is refused.
    const auto lengthByte = static_cast<quint8>(data.size() - 1);
    quint8 code = isCommand ? 1 : 0;
    if (!m_crcMode) {
        m_lastTx.clear();
        m_lastTx.append(static_cast<char>(channel));
        m_lastTx.append(static_cast<char>(code));
        m_lastTx.append(static_cast<char>(lengthByte));
        m_lastTx.append(data);
        return m_lastTx;
    }

    // The first frame after startProtocol carries bit 0x40 and restarts the toggle, so that frame
    // has bit 0x80 clear.
    if (m_protocolGo) {
        code |= 0x40;
        m_protocolGo = false;
        m_paketState = false;
    }
    if (m_paketState)
        code |= 0x80;
    // The toggle alternates: after a start, frames carry 0x40, then 0x80, then neither, then 0x80
    // again.
    m_paketState = !m_paketState;

    quint16 crc = 0xFFFF;
    m_lastTx = QByteArray("\xAA\xAA", 2);
    appendStuffed(channel, crc);
    appendStuffed(code, crc);
    appendStuffed(lengthByte, crc);
    for (char c : data)
        appendStuffed(static_cast<quint8>(c), crc);
    // The CRC goes out inverted, low byte first, and its own bytes are stuffed but not added to
    // the CRC (they go into a throwaway accumulator).
    crc = static_cast<quint16>(~crc);
    quint16 unused = 0;
    appendStuffed(static_cast<quint8>(crc & 0xFF), unused);
    appendStuffed(static_cast<quint8>(crc >> 8), unused);
    return m_lastTx;
}

QByteArray HostModeFramer::repeatFrame()
{
    ResetPollState();
    ResetHostAnswer();
    return m_lastTx;
}

void HostModeFramer::noteAnswerBytes()
{
    if (m_ansCodeValid || m_ans.size() < 2)
        return;
    m_hm.bytAnsChn = byteAt(m_ans, 0);
    m_hm.bytAnsCodeRaw = byteAt(m_ans, 1);
    // In CRC mode only the low nibble is the answer code; bits 0x30 of the raw code extend a data
    // answer's length in isComplete.
    m_hm.bytAnsCode = m_crcMode ? (m_hm.bytAnsCodeRaw & 0x0F) : m_hm.bytAnsCodeRaw;
    m_ansCodeValid = true;
}

bool HostModeFramer::isComplete() const
{
    if (!m_ansCodeValid)
        return false;
    const qsizetype n = m_ans.size();
    const quint8 code = m_hm.bytAnsCode;
    const int overhead = m_crcMode ? 5 : 3; // channel, code, length or NUL, and the CRC
    if (code == 0)
        return n >= (m_crcMode ? 4 : 2);
    if (isTextCode(code)) {
        if (m_crcMode)
            return n >= 5 && m_ans.at(n - 3) == '\0';
        return n >= 3 && m_ans.at(n - 1) == '\0';
    }
    if (isDataCode(code) && n >= overhead) {
        int length = byteAt(m_ans, 2);
        if (m_crcMode)
            length |= (m_hm.bytAnsCodeRaw & 0x30) << 4;
        // The length byte is payload size minus one: plain, length 4 means 5 payload bytes and 8
        // in all; with raw code 0x17 and length byte 2, length is 0x102, so 264 bytes in all.
        return n - overhead == length + 1;
    }
    return false;
}

bool HostModeFramer::CheckCrcHostAnswer(const QByteArray &answer)
{
    if (answer.size() < 2)
        return false;
    // The CRC arrives low byte first, matching buildFrame, and covers the unstuffed channel, code,
    // length and payload held in m_ans.
    const quint16 received =
        static_cast<quint16>(byteAt(answer, answer.size() - 1) * 256 + byteAt(answer, answer.size() - 2));
    return received == Crc16OfBytes(QByteArrayView(answer).first(answer.size() - 2));
}

void HostModeFramer::StripHostAnswer()
{
    const quint8 code = m_hm.bytAnsCode;
    if (code == 0) {
        // An acknowledgement keeps its channel and code (and CRC): no payload.
        m_ans.truncate(m_crcMode ? 4 : 2);
        return;
    }
    // An answer shorter than channel, code and one more byte is left as it is.
    if (m_ans.size() < 3)
        return;
    if (isTextCode(code)) {
        m_ans.chop(m_crcMode ? 3 : 1);
        m_ans.remove(0, 2);
    } else if (isDataCode(code)) {
        if (m_crcMode)
            m_ans.chop(2);
        m_ans.remove(0, 3);
    }
}

void HostModeFramer::finishAnswer(RxOutcome &outcome)
{
    m_ansComplete = true;
    m_answerFinished = true;
    // The simulation switch sends every CRC answer down the refusal path; m_reqPc counts answers
    // refused on this side.
    if (m_crcMode && (m_simulateRxCrcError || !CheckCrcHostAnswer(m_ans))) {
        ++m_reqPc;
        ResetPollState();
        ResetHostAnswer();
        m_answerFinished = true; // the rest of this chunk belongs to the bad answer
        outcome.kind = RxOutcome::CrcError;
        return;
    }
    StripHostAnswer();
    m_ansOk = true;
    outcome.kind = RxOutcome::Accepted;
}

void HostModeFramer::receiveCrcByte(quint8 r, int position, RxOutcome &outcome, bool &chunkEnds)
{
    // After a stuff byte only another stuff byte, 0 or the repeat mark may follow; anything else
    // is reported, the answer is dropped and the byte treated as 0, so a fresh header search
    // starts.
    if (m_lastRead == kStuff && r != kStuff && r != 0x00 && r != kRepeatMark) {
        outcome.stuffingErrors.append({m_headerSearch, position, m_lastRead, r});
        ResetPollState();
        ResetHostAnswer();
        r = 0x00;
    }
    if (!m_headerSearch) {
        // A lone stuff byte is held back: a following 0 turns it into one data byte, and a
        // following 0 on its own is a data 0.
        if (r == 0x00)
            m_ans.append(m_lastRead == kStuff ? char(kStuff) : '\0');
        else if (r != kStuff)
            m_ans.append(static_cast<char>(r));
        m_rawAns.append(static_cast<char>(r));
        // A stuff byte followed by the repeat mark right after the header is the modem asking for
        // the last frame again.
        if (m_rawAns.size() >= 2 && byteAt(m_rawAns, 0) == kStuff && byteAt(m_rawAns, 1) == kRepeatMark) {
            ++m_reqKdx;
            ResetPollState();
            ResetHostAnswer();
            outcome.kind = RxOutcome::RepeatRequested;
            chunkEnds = true;
            return;
        }
        noteAnswerBytes();
    } else if (r == kStuff && m_lastRead == kStuff) {
        m_headerSearch = false;
        // Clearing r means the next byte is not taken as following a stuff byte.
        r = 0x00;
    }
    m_lastRead = r;
    if (!m_headerSearch && isComplete()) {
        finishAnswer(outcome);
        chunkEnds = true;
    }
}

void HostModeFramer::receivePlainByte(quint8 r)
{
    m_ans.append(static_cast<char>(r));
    m_rawAns.append(static_cast<char>(r));
    noteAnswerBytes();
    m_lastRead = r;
}

HostModeFramer::RxOutcome HostModeFramer::receive(const QByteArray &chunk)
{
    RxOutcome outcome;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        if (m_answerFinished) {
            // The answer was taken (or refused) already: nothing may be added
            // to it, and nothing starts before the next frame is written.
            outcome.discardedBytes = static_cast<int>(chunk.size() - i);
            break;
        }
        const auto r = static_cast<quint8>(chunk.at(i));
        if (m_crcMode) {
            bool chunkEnds = false;
            receiveCrcByte(r, static_cast<int>(i + 1), outcome, chunkEnds);
            if (chunkEnds) {
                // After a repeat request the rest of the chunk is dropped; after a finished answer
                // the loop goes on, so the next pass counts the discarded bytes.
                if (outcome.kind == RxOutcome::RepeatRequested)
                    break; // the rest of the chunk is dropped
                continue;
            }
        } else {
            // Plain mode has no header or stuffing: every byte belongs to the answer.
            receivePlainByte(r);
            if (isComplete())
                finishAnswer(outcome);
        }
    }
    return outcome;
}
