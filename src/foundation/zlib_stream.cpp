/*
 * Wraps zlib for whole-buffer and incremental compression and decompression. ZlibDeflater borrows
 * a level-9 deflate state from a shared pool when built and hands it back, reset, when destroyed;
 * ZlibCompress runs one deflater over all its input. ZlibInflater owns its own inflate state,
 * inflates a bounded amount per call and stops with an error once its total passes the limit.
 * ZlibDecompress feeds it the rest of the stream until the end marker, an error or a truncation,
 * and the in-place forms replace the buffer only on success.
 */
#include "zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr qsizetype kChunk = 64 * 1024;
// zlib counts in 32-bit units: larger inputs are fed in slices.
constexpr qsizetype kMaxSlice = std::numeric_limits<uInt>::max();

std::optional<QByteArray> fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return std::nullopt;
}

QString zlibMessage(const z_stream &z, int code)
{
    // z.msg may be null; the numeric code is reported then.
    return z.msg ? QString::fromLatin1(z.msg) : QStringLiteral("zlib error %1").arg(code);
}

// A deflate state at level 9 holds a quarter of a megabyte, which zlib
// allocates zeroed: made for every message, that costs more than a small
// message's compression. The states are kept for the next stream and reset,
// which gives the same stream as a fresh one.
class DeflateStates
{
public:
    static DeflateStates &instance()
    {
        // A function-local static: built on first use, and its destructor ends the pooled states
        // at program exit.
        static DeflateStates states;
        return states;
    }

    ~DeflateStates()
    {
        for (z_stream *z : m_free) {
            deflateEnd(z);
            delete z;
        }
    }

    z_stream *take()
    {
        {
            // The lock covers only the free list; a new state is initialised outside it.
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                z_stream *z = m_free.back();
                m_free.pop_back();
                return z;
            }
        }
        auto *z = new z_stream{};
        if (deflateInit(z, Z_BEST_COMPRESSION) != Z_OK) {
            delete z;
            // nullptr leaves the deflater without a state, so each of its deflate calls fails and
            // ZlibCompress returns empty.
            return nullptr;
        }
        return z;
    }

    void give(z_stream *z)
    {
        // A state that can't be reset, or one beyond kKept, is ended and freed instead of pooled.
        if (deflateReset(z) == Z_OK) {
            std::lock_guard lock(m_mutex);
            if (m_free.size() < kKept) {
                m_free.push_back(z);
                return;
            }
        }
        deflateEnd(z);
        delete z;
    }

private:
    // As many as streams run at once: the local SMTP server's connections.
    static constexpr size_t kKept = 16;
    std::mutex m_mutex;
    std::vector<z_stream *> m_free;
};

} // namespace

ZlibDeflater::ZlibDeflater()
    : m_z(DeflateStates::instance().take())
{
}

ZlibDeflater::~ZlibDeflater()
{
    if (m_z)
        DeflateStates::instance().give(m_z);
}

bool ZlibDeflater::deflate(QByteArrayView input, QByteArray &out, bool finish)
{
    if (!m_z || m_finished)
        return false;
    z_stream &z = *m_z;
    const auto *next = reinterpret_cast<const Bytef *>(input.data());
    qsizetype left = input.size();
    int code = Z_OK;
    do {
        // Only the last slice of a finishing call gets Z_FINISH, so the stream ends after all of
        // input.
        const qsizetype slice = std::min(left, kMaxSlice);
        z.next_in = const_cast<Bytef *>(next);
        z.avail_in = static_cast<uInt>(slice);
        next += slice;
        left -= slice;
        const int flush = finish && left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // Repeats while deflate filled all the room, as more output may be pending, or while
        // finishing and zlib has not yet reported Z_STREAM_END; Z_BUF_ERROR with room left ends
        // it.
        do {
            const qsizetype used = out.size();
            // Room for what this input may give: a small message then needs one step.
            const qsizetype room = std::max<qsizetype>(qsizetype(deflateBound(&z, uLong(slice))), 64);
            // Growth per step is capped at kChunk, which also keeps avail_out within uInt.
            out.resize(used + std::min(room, kChunk));
            z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            z.avail_out = static_cast<uInt>(out.size() - used);
            const uInt given = z.avail_out;
            code = ::deflate(&z, flush);
            // Shrinks out back to what deflate wrote, so unused room never stays appended.
            out.resize(used + qsizetype(given - z.avail_out));
            if (code == Z_STREAM_ERROR)
                return false;
        } while (z.avail_out == 0 || (flush == Z_FINISH && code == Z_OK));
    } while (left > 0);
    // After a finish, any further call returns false at once.
    m_finished = finish;
    return !finish || code == Z_STREAM_END;
}

QByteArray ZlibCompress(QByteArrayView data)
{
    ZlibDeflater deflater;
    QByteArray out;
    if (!deflater.deflate(data, out, true))
        return {};
    return out;
}

struct ZlibInflater::Stream
{
    z_stream z{};
    bool ready = false;
};

ZlibInflater::ZlibInflater(qsizetype maxSize)
    : m_stream(std::make_unique<Stream>())
    , m_maxSize(maxSize)
{
    // A failed init is kept as an error, so inflate then returns 0 and the destructor skips
    // inflateEnd.
    m_stream->ready = inflateInit(&m_stream->z) == Z_OK;
    if (!m_stream->ready)
        m_error = QStringLiteral("zlib: can't start inflating");
}

ZlibInflater::~ZlibInflater()
{
    if (m_stream->ready)
        inflateEnd(&m_stream->z);
}

qsizetype ZlibInflater::inflate(QByteArrayView input, QByteArray &out, qsizetype maxBytes)
{
    if (m_finished || !m_error.isEmpty() || maxBytes <= 0)
        return 0;
    z_stream &z = m_stream->z;
    // At most kMaxSlice input bytes per call; the returned count tells the caller how far it got.
    const qsizetype slice = std::min(input.size(), kMaxSlice);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    z.avail_in = static_cast<uInt>(slice);
    const qsizetype used = out.size();
    // One byte more than the limit allows shows an excess.
    const qsizetype room = std::min({maxBytes, kMaxSlice, m_maxSize - m_total + 1});
    // Example: with maxSize 100 and 90 already out, room is 11; if all 11 come, m_total is 101 and
    // the error is set.
    out.resize(used + room);
    z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
    z.avail_out = static_cast<uInt>(room);
    const int code = ::inflate(&z, Z_NO_FLUSH);
    const qsizetype produced = room - qsizetype(z.avail_out);
    out.resize(used + produced);
    m_total += produced;
    // The size check comes first, so an oversized stream fails even when its end marker comes in
    // the same call. Z_BUF_ERROR counts as no error here: it means no progress, which the caller
    // judges.
    if (m_total > m_maxSize)
        m_error = QStringLiteral("zlib: inflated data larger than %1 bytes").arg(m_maxSize);
    else if (code == Z_STREAM_END)
        m_finished = true;
    else if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR)
        m_error = QStringLiteral("zlib: ") + zlibMessage(z, code);
    // Input after the end marker is not consumed, so the caller can tell where the stream ended.
    return slice - qsizetype(z.avail_in);
}

std::optional<QByteArray> ZlibDecompress(QByteArrayView stream, qsizetype maxSize, QString *errorText)
{
    if (errorText)
        errorText->clear();
    ZlibInflater inflater(maxSize);
    QByteArray out;
    qsizetype position = 0;
    while (!inflater.finished() && inflater.error().isEmpty()) {
        const qsizetype before = out.size();
        // Each round feeds everything from position on and takes at most kChunk bytes of output.
        position += inflater.inflate(stream.sliced(position), out, kChunk);
        // An empty stream is reported truncated on the first round.
        if (position == stream.size() && out.size() == before && !inflater.finished() && inflater.error().isEmpty())
            return fail(errorText, QStringLiteral("zlib: stream truncated")); // no input left and no end marker
    }
    if (!inflater.error().isEmpty())
        return fail(errorText, inflater.error());
    return out;
}

bool CompressStreamInPlace(QByteArray &data)
{
    QByteArray compressed = ZlibCompress(data);
    // A completed zlib stream is never empty, so an empty result can only mean failure.
    if (compressed.isEmpty())
        return false;
    data = std::move(compressed);
    return true;
}

bool DecompressStreamInPlace(QByteArray &data, qsizetype maxSize, QString *errorText)
{
    std::optional<QByteArray> inflated = ZlibDecompress(data, maxSize, errorText);
    if (!inflated)
        return false;
    data = std::move(*inflated);
    return true;
}
