#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// Whole-stream compression in the zlib format (RFC 1950) at level 9, as the
// message containers store it; the stream starts with 78 DA.

// Inflated data larger than this is refused: containers come from peers.
inline constexpr qsizetype kMaxInflatedSize = qsizetype(256) * 1024 * 1024;

QByteArray ZlibCompress(QByteArrayView data);
// The inflated data of a complete stream (end marker reached, Adler-32
// checked); nullopt with the reason in errorText for damaged, truncated or
// oversized data.
std::optional<QByteArray> ZlibDecompress(QByteArrayView stream, qsizetype maxSize = kMaxInflatedSize,
                                         QString *errorText = nullptr);

// In-place forms of the two: the data is replaced only on success.
bool CompressStreamInPlace(QByteArray &data);
bool DecompressStreamInPlace(QByteArray &data, qsizetype maxSize = kMaxInflatedSize, QString *errorText = nullptr);

// Deflates one zlib stream at level 9 given in parts, so a large input is
// never held at once; ZlibCompress is it given everything at once. Any
// thread may use one; each is used by one thread at a time.
class ZlibDeflater
{
public:
    ZlibDeflater();
    ~ZlibDeflater();
    ZlibDeflater(const ZlibDeflater &) = delete;
    ZlibDeflater &operator=(const ZlibDeflater &) = delete;

    // Appends the stream's bytes for input to out; with finish the stream
    // ends there (nothing may follow). false when zlib fails.
    bool deflate(QByteArrayView input, QByteArray &out, bool finish = false);

private:
    struct z_stream_s *m_z;
    bool m_finished = false;
};

// Inflates one zlib stream given in parts, a bounded amount at a time, so a
// large stream is never inflated (or held) at once.
class ZlibInflater
{
public:
    explicit ZlibInflater(qsizetype maxSize = kMaxInflatedSize);
    ~ZlibInflater();
    ZlibInflater(const ZlibInflater &) = delete;
    ZlibInflater &operator=(const ZlibInflater &) = delete;

    // Inflates from the front of input, appending at most maxBytes to out;
    // the number of input bytes it used (input after the stream's end is
    // left). Fed nothing more, an unfinished stream is truncated.
    qsizetype inflate(QByteArrayView input, QByteArray &out, qsizetype maxBytes);
    // The end marker came and the Adler-32 checked.
    bool finished() const { return m_finished; }
    // Why nothing more is inflated: damaged or oversized data. Empty while all is well.
    const QString &error() const { return m_error; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    qsizetype m_maxSize;
    qsizetype m_total = 0;
    bool m_finished = false;
    QString m_error;
};
