#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Writing a file whole or not at all: every file the program saves goes
// through here. The content is written to a hidden temporary file next to
// the target, every write checked (short writes continued, the errno kept),
// synced when asked, closed and checked, and only then renamed into place.
// On any failure the temporary is removed, the old file stays as it was and
// the caller gets the system's own words ("Can't write <path>: No space left
// on device"). QSaveFile is not used: Qt 6.4's commit() reports success after
// its final flush failed when the data fitted its buffer, leaving an empty
// file in place of the old one.
namespace WholeFile {

// The names of the temporary files: hidden, never "*.msg", never a name the
// program reads. One that outlived its process (killed while writing)
// matches this mask and is removed at the next start.
inline constexpr const char *kTemporaryMask = ".wholefile-*.tmp";

// Permissions of the new file.
inline constexpr int kKeepMode = -1;     // the replaced file's, else 0666 less the umask
inline constexpr int kOwnerOnly = 0600;  // passwords, mail: private from the first byte

struct Options
{
    int mode = kKeepMode;
    // The content reaches the disk before the rename and the folder's entry
    // after it: not even a power loss shows the file empty or gone. For the
    // files that hold mail, access rights or settings.
    bool synced = false;
    // A symbolic link at the target's name: the file it leads to is replaced
    // (a file the user keeps elsewhere); otherwise the link itself is.
    bool followLink = false;
};

// The temporary file a fill writes into.
class Output
{
public:
    Output(int fd, const QString &target)
        : m_fd(fd)
        , m_target(target)
    {
    }

    // Writes all of bytes; false once anything has failed (the reason kept).
    bool write(QByteArrayView bytes);
    // Ends the fill with a reason of the caller's own (a source that can't be
    // read); false.
    bool fail(const QString &reason);
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

private:
    int m_fd;
    QString m_target;
    QString m_error;
};

// Writes the content through out; false when it failed (out.error() says why).
using Fill = std::function<bool(Output &out)>;

// What a write came to:
// - Written: as asked (with synced, durable);
// - NotDurable: in place and its bytes synced, but the folder's sync after
//   the rename failed (the reason given): a power loss may still take the
//   new name back. Whoever answers for the file decides what that means for
//   it, so an outcome is no truth value: each caller asks durable() or
//   inPlace(), and the compiler names one that ignores it;
// - Failed: nothing changed, the old file (or none) is as it was.
class [[nodiscard]] Outcome
{
public:
    enum Kind : quint8 { Failed, NotDurable, Written };
    constexpr Outcome(Kind kind)
        : m_kind(kind)
    {
    }
    constexpr Kind kind() const { return m_kind; }
    // Written as asked: with synced, on disk, name and all.
    constexpr bool durable() const { return m_kind == Written; }
    // The new content is what the file holds now, durable or not.
    constexpr bool inPlace() const { return m_kind != Failed; }

private:
    Kind m_kind;
};

// The bytes, or what fill writes, as the whole content of target (created
// or replaced), with the reason when it is not Written.
Outcome write(const QString &target, QByteArrayView bytes, const Options &options = {}, QString *errorText = nullptr);
Outcome write(const QString &target, const Fill &fill, const Options &options = {}, QString *errorText = nullptr);

// Source, block by block and each block changed by code when given, as the
// whole content of target. A source that can't be opened or read ends it
// like a failed write ("Can't read <source>: <reason>").
using BlockCode = std::function<void(QByteArray &block)>;
Outcome copy(const QString &source, const QString &target, const BlockCode &code = {}, const Options &options = {},
             QString *errorText = nullptr);

// The same up to the rename: the complete file under a temporary name in
// folder, for a caller that names it itself (a numbered message). Its path,
// or empty with the reason. With synced, the content is on disk; syncing
// the folder after the rename is the caller's.
QString writeTemporary(const QString &folder, QByteArrayView bytes, const Options &options = {},
                       QString *errorText = nullptr);

// A new empty file in folder under a temporary name, owner only; its path,
// or empty with the system's reason.
QString createTemporary(const QString &folder, QString *errorText = nullptr);
// The same, left open to write: its descriptor (the caller closes it) with
// its path in *path, or -1 with the system's reason.
int openTemporaryFile(const QString &folder, QString *path, QString *errorText = nullptr);

// Writes all of bytes to the descriptor, continuing short writes and
// interrupted calls: 0, or the errno of the write that failed.
int writeAll(int fd, QByteArrayView bytes);

// The system's own words at the end of a reason given here ("Can't write
// <path>: No space left on device"): what a peer may read, without a path.
QString systemWords(const QString &reason);

} // namespace WholeFile
