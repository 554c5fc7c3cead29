/*
 * Streams an arriving message into its container file. Bytes wait in m_held until the header has
 * ended past kHeldBytes. Then start writes the key record and the deflated, ciphered envelope, and
 * every later append goes through compress and writeOut. finish flushes the stream's end, sync
 * fsyncs the descriptor, and place closes it and lets the store rename the file. The first failure
 * latches m_error and drops all buffered bytes.
 */
#include "message_journal.h"

#include "checkpoint.h"
#include "file_utils.h"
#include "keystream_coder.h"
#include "message_container.h"
#include "message_envelope.h"
#include "message_file_names.h"
#include "message_store.h"
#include "program_module.h"
#include "whole_file.h"
#include "zlib_stream.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Container bytes are written in pieces of this size, and all at the end.
constexpr qsizetype kWriteBytes = 64 * 1024;

QString errorName(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

MessageJournal::MessageJournal(int fd, QString path, QList<QByteArray> envelopeRecipients, QByteArray account,
                               quint64 key)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_envelopeRecipients(std::move(envelopeRecipients))
    , m_account(std::move(account))
    , m_key(key)
    , m_coder(std::make_unique<KeystreamCoder>(key))
{
}

MessageJournal::~MessageJournal()
{
    // The file is removed unless place handed it to the store, so a dropped journal leaves nothing
    // behind.
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_placed)
        QFile::remove(m_path);
}

bool MessageJournal::failed(int error)
{
    // Only the first error is kept, so finish reports the one that stopped the writing.
    if (m_error == 0)
        m_error = error;
    m_held.clear();
    m_out.clear();
    return false;
}

bool MessageJournal::headerComplete(const QByteArray &held, qsizetype *scanned)
{
    // As the header reader takes it: the header ends with the first empty line.
    for (;;) {
        // scanned carries over between calls, so each byte is looked at once; a line cut off at
        // the end of held is looked at again once more arrives.
        const qsizetype newline = held.indexOf('\n', *scanned);
        if (newline < 0)
            return false;
        const QByteArrayView line = QByteArrayView(held).sliced(*scanned, newline - *scanned);
        *scanned = newline + 1;
        // A bare CR counts as empty for CRLF text: in "A: b\r\n\r\nbody" the header ends after the
        // second line.
        if (line.isEmpty() || line == "\r")
            return true;
    }
}

bool MessageJournal::append(QByteArrayView bytes)
{
    if (m_fd < 0 || m_error != 0 || m_finished)
        return false;
    if (m_started)
        return compress(bytes, false);
    // Example: 300 KiB with no empty line yet stays held; it starts with the append that completes
    // the header, or regardless once past 1 MiB.
    m_held.append(bytes);
    // Large: compressed as it comes from here on, once the envelope can go in
    // front; a header that never ends is taken as it stands.
    if (m_held.size() > kHeldBytes && (headerComplete(m_held, &m_scanned) || m_held.size() > kMaxHeldBytes))
        return start();
    return true;
}

bool MessageJournal::start()
{
    // Set before anything can fail, so finish never runs start a second time.
    m_started = true;
    // Without its module the message is refused for now, saying why; the station runs on.
    if (!RunUsingModules([this] { m_headers = ReadMessageHeaders(m_held, false); }, &m_failure))
        return failed(ELIBACC);
    m_deflater = std::make_unique<ZlibDeflater>();
    m_out = MessageContainer::keyRecord(m_key);
    // The key record stays plain; only what the deflater adds after it is ciphered.
    const qsizetype payload = m_out.size();
    const QByteArray envelope =
        BuildOutgoingContent(m_headers.fromAddress, m_envelopeRecipients, m_headers.ccAddresses, m_account, {});
    if (!m_deflater->deflate(envelope, m_out))
        return failed(ENOMEM);
    m_coder->CipherBytes(m_out.data() + payload, m_out.size() - payload);
    return compress(std::exchange(m_held, {}), false);
}

bool MessageJournal::compress(QByteArrayView bytes, bool last)
{
    // Only this call's output is ciphered; earlier unwritten bytes in m_out were ciphered already.
    const qsizetype coded = m_out.size();
    if (!m_deflater->deflate(bytes, m_out, last))
        return failed(ENOMEM);
    m_coder->CipherBytes(m_out.data() + coded, m_out.size() - coded);
    return writeOut(last);
}

bool MessageJournal::writeOut(bool all)
{
    // Below 64 KiB the bytes wait in m_out unless this is the last call; m_fileSize counts written
    // bytes only.
    if (!all && m_out.size() < kWriteBytes)
        return true;
    const int error = WholeFile::writeAll(m_fd, m_out);
    if (error != 0)
        return failed(error);
    m_fileSize += m_out.size();
    m_out.clear();
    return true;
}

bool MessageJournal::finish(QString *errorText)
{
    if (m_fd >= 0 && m_error == 0 && !m_finished) {
        // Held to the end: the whole message is at hand for whoever shows it.
        if (!m_started)
            m_wholeMessage = m_held;
        if ((m_started || start()) && compress({}, true))
            m_finished = true;
    }
    // With no errno recorded and no module failure, EBADF names the missing descriptor.
    if (!m_finished) {
        if (errorText)
            *errorText = !m_failure.isEmpty()
                             ? m_failure
                             : QStringLiteral("Can't write %1: %2").arg(m_path, errorName(m_error ? m_error : EBADF));
        return false;
    }
    Checkpoint::pass("journal written");
    return true;
}

bool MessageJournal::sync(QString *errorText)
{
    if (!m_finished || m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0) {
        const int error = errno;
        if (errorText)
            *errorText = QStringLiteral("Can't sync %1: %2").arg(m_path, errorName(error));
        return false;
    }
    Checkpoint::pass("journal synced");
    return true;
}

std::optional<QString> MessageJournal::place(const MessageStore &store, QString *errorText)
{
    if (!m_finished)
        return std::nullopt;
    // std::exchange sets m_fd to -1 before closing, so even a failed close leaves the destructor
    // nothing to close.
    if (m_fd >= 0 && ::close(std::exchange(m_fd, -1)) != 0) {
        if (errorText)
            *errorText = QStringLiteral("Can't write %1: %2").arg(m_path, errorName(errno));
        return std::nullopt;
    }
    std::optional<QString> name = store.placeJournalContainer(m_path, errorText);
    if (!name)
        return std::nullopt;
    m_placed = true;
    Checkpoint::pass("journal placed");
    return name;
}
