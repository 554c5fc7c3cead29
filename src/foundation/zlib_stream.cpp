#include "zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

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
    return z.msg ? QString::fromLatin1(z.msg) : QStringLiteral("zlib error %1").arg(code);
}

// A deflate state at level 9 holds a quarter of a megabyte, which zlib
// allocates zeroed: made for every message, that costs more than a small
// message's compression. Each thread keeps one and resets it, which gives
// the same stream as a fresh one.
class ThreadDeflater
{
public:
    ThreadDeflater() { m_ready = deflateInit(&m_z, Z_BEST_COMPRESSION) == Z_OK; }
    ~ThreadDeflater()
    {
        if (m_ready)
            deflateEnd(&m_z);
    }
    ThreadDeflater(const ThreadDeflater &) = delete;
    ThreadDeflater &operator=(const ThreadDeflater &) = delete;

    z_stream *take()
    {
        if (!m_ready || deflateReset(&m_z) != Z_OK)
            return nullptr;
        return &m_z;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
};

} // namespace

QByteArray ZlibCompress(QByteArrayView data)
{
    thread_local ThreadDeflater deflater;
    z_stream *stream = deflater.take();
    if (!stream)
        return {};
    z_stream &z = *stream;
    QByteArray out;
    const auto *next = reinterpret_cast<const Bytef *>(data.data());
    qsizetype left = data.size();
    int code = Z_OK;
    do {
        const qsizetype slice = std::min(left, kMaxSlice);
        z.next_in = const_cast<Bytef *>(next);
        z.avail_in = static_cast<uInt>(slice);
        next += slice;
        left -= slice;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            const qsizetype used = out.size();
            out.resize(used + kChunk);
            z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            z.avail_out = static_cast<uInt>(kChunk);
            code = deflate(&z, flush);
            out.resize(used + kChunk - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && code == Z_OK));
    } while (left > 0);
    return out;
}

std::optional<QByteArray> ZlibDecompress(QByteArrayView stream, qsizetype maxSize, QString *errorText)
{
    if (errorText)
        errorText->clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return fail(errorText, QStringLiteral("zlib: can't start inflating"));
    QByteArray out;
    const auto *next = reinterpret_cast<const Bytef *>(stream.data());
    qsizetype left = stream.size();
    int code = Z_OK;
    QString problem;
    while (problem.isEmpty() && code != Z_STREAM_END) {
        if (z.avail_in == 0 && left > 0) {
            const qsizetype slice = std::min(left, kMaxSlice);
            z.next_in = const_cast<Bytef *>(next);
            z.avail_in = static_cast<uInt>(slice);
            next += slice;
            left -= slice;
        }
        const qsizetype used = out.size();
        const qsizetype room = std::min(kChunk, maxSize - used + 1); // one byte more shows an excess
        out.resize(used + room);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        z.avail_out = static_cast<uInt>(room);
        code = inflate(&z, Z_NO_FLUSH);
        out.resize(used + room - z.avail_out);
        if (out.size() > maxSize)
            problem = QStringLiteral("zlib: inflated data larger than %1 bytes").arg(maxSize);
        else if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR)
            problem = QStringLiteral("zlib: ") + zlibMessage(z, code);
        else if (code == Z_BUF_ERROR) // no input left and no end marker
            problem = QStringLiteral("zlib: stream truncated");
    }
    inflateEnd(&z);
    if (!problem.isEmpty())
        return fail(errorText, problem);
    return out;
}

bool CompressStreamInPlace(QByteArray &data)
{
    QByteArray compressed = ZlibCompress(data);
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
