#include "application_settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

#include "platform_dsp/convert.h"
#include "settings_file_check.h"

namespace {

constexpr bool kLittleEndianHost = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

// Copies n 4-byte or 8-byte words, swapping each on a big-endian host so the
// file is little-endian everywhere.
template <typename Word>
void CopyLittleEndian(const void* src, void* dst, std::size_t n)
{
    if (kLittleEndianHost) {
        std::memcpy(dst, src, n * sizeof(Word));
        return;
    }
    const auto* s = static_cast<const uchar*>(src);
    auto* d = static_cast<uchar*>(dst);
    for (std::size_t i = 0; i < n; ++i) {
        Word w;
        std::memcpy(&w, s + i * sizeof(Word), sizeof(Word));
        w = qbswap(w);
        std::memcpy(d + i * sizeof(Word), &w, sizeof(Word));
    }
}

// The little-endian image of n doubles at out (8 bytes each).
void DoubleImage(const double* values, std::size_t n, char* out)
{
    CopyLittleEndian<quint64>(values, out, n);
}

// The image of n complex values at out, aligned for floats (8 bytes each):
// each part narrowed to a little-endian float, real then imaginary.
void NarrowedImage(const std::complex<double>* values, std::size_t n, char* out)
{
    const std::size_t parts = 2 * n;
    const auto* src = reinterpret_cast<const double*>(values);
    if (kLittleEndianHost) {
        platform_dsp::ConvertToFloat(src, reinterpret_cast<float*>(out), parts);
    } else {
        std::vector<float> narrow(parts);
        platform_dsp::ConvertToFloat(src, narrow.data(), parts);
        CopyLittleEndian<quint32>(narrow.data(), out, parts);
    }
}

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

FileId Identify(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

// A hidden name beside path that no other store uses.
// ".<name>.<tag>-<process>-<random>" beside path: the process in the name
// tells a later save whether the side file is still in use.
QString SidePath(const QString& path, const char* tag)
{
    const QFileInfo fi(path);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.') +
           QLatin1String(tag) + QLatin1Char('-') + QString::number(::getpid()) + QLatin1Char('-') +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

// A save killed while it held its second name leaves that name behind, a
// whole old copy each time. Removes those of path whose process is gone;
// names without a process are from older versions, whose saves are over.
void RemoveLeftSideFiles(const QString& path, const char* tag)
{
    const QFileInfo fi(path);
    const QString prefix = QLatin1Char('.') + fi.fileName() + QLatin1Char('.') + QLatin1String(tag) + QLatin1Char('-');
    const QDir dir(fi.absolutePath());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix))
            continue;
        const QStringList fields = name.mid(prefix.size()).split(QLatin1Char('-'));
        bool ok = false;
        const qint64 pid = fields.size() == 2 ? fields[0].toLongLong(&ok) : 0;
        const bool running = ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() &&
                             (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
        if (!running)
            QFile::remove(dir.filePath(name));
    }
}

// A second name for the file's current contents: a hard link where the file
// system has them, else a copy.
bool LinkOrCopy(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
           QFile::copy(from, to);
}

// Qt writes an invalid value and an empty list alike, and reads both back as
// an invalid value.
bool IsBlank(const QVariant& v)
{
    if (!v.isValid())
        return true;
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().isEmpty();
    return v.canConvert<QString>() && v.toString().isEmpty();
}

// Values as held in memory against the same values parsed back from the file
// (a double comes back as text, NaN never compares equal).
bool SameValue(const QVariant& held, const QVariant& read)
{
    if (held == read)
        return true;
    const QString text = held.toString();
    if (!text.isEmpty())
        return text == read.toString();
    return IsBlank(held) && IsBlank(read);
}

// Reads Qt's private copy afresh and compares it with what Qt holds in
// memory for it. Qt 5's QSaveFile commits even when the last buffered bytes
// or the tail of a large write never reached the disk, so a successful
// sync() alone does not mean the copy is whole.
bool CopyWhole(const QString& copy)
{
    // Qt shares one parsed copy per path, so the fresh parse needs another name.
    QString probe = SidePath(copy, "check");
    QTemporaryFile tempCopy;
    if (::link(QFile::encodeName(copy).constData(), QFile::encodeName(probe).constData()) != 0) {
        QFile in(copy);
        if (!in.open(QIODevice::ReadOnly) || !tempCopy.open())
            return false;
        const QByteArray bytes = in.readAll();
        if (tempCopy.write(bytes) != bytes.size() || !tempCopy.flush())
            return false;
        probe.clear();
    }
    const QString parsedPath = probe.isEmpty() ? tempCopy.fileName() : probe;

    bool same = true;
    try {
        QSettings held(copy, QSettings::IniFormat);
        QSettings parsed(parsedPath, QSettings::IniFormat);
        QStringList heldKeys = held.allKeys();
        QStringList parsedKeys = parsed.allKeys();
        heldKeys.sort();
        parsedKeys.sort();
        same = parsed.status() == QSettings::NoError && heldKeys == parsedKeys;
        for (int i = 0; same && i < heldKeys.size(); ++i)
            same = SameValue(held.value(heldKeys[i]), parsed.value(heldKeys[i]));
    } catch (const std::bad_alloc&) {
        same = false;  // what Qt wrote does not even parse
    }
    if (!probe.isEmpty())
        QFile::remove(probe);
    return same;
}

// The file's bytes, empty for a missing file; false when it exists but
// cannot be read.
bool ReadFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const qint64 size = f.size();
    if (size < (qint64(4) << 20) || size >= std::numeric_limits<int>::max()) {
        bytes = f.readAll();
        return true;
    }
    bytes = settingsfile::LargeBuffer(int(size));
    qint64 got = 0;
    while (got < size) {
        const qint64 n = f.read(bytes.data() + got, size - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(int(got));
    if (got == size)
        bytes += f.readAll();  // grown since its size was taken
    return true;
}

// Whether the file at path holds exactly the bytes of print (a missing file
// holds none): read in pieces, so that a large file is never held whole.
enum class Holds { Same, Differs, Unreadable };
Holds FileHolds(const QString& path, const settingsfile::Fingerprint& print)
{
    QFile f(path);
    if (!f.exists())
        return print == settingsfile::Fingerprint() ? Holds::Same : Holds::Differs;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Holds::Unreadable;
    if (f.size() != print.Size())
        return Holds::Differs;
    constexpr qint64 kPiece = 1 << 18;
    std::vector<char> piece(static_cast<std::size_t>(kPiece));
    settingsfile::Fingerprint read;
    for (;;) {
        const qint64 n = f.read(piece.data(), kPiece);
        if (n < 0)
            return Holds::Unreadable;
        if (n == 0)
            return read == print ? Holds::Same : Holds::Differs;
        read.Add(piece.data(), n);
    }
}

// Qt reads its file again only when the file's size or time changed: each
// copy written to it gets a time of its own (seconds after the epoch, which
// Qt's own writes never give).
bool WriteCopy(const QString& path, const QByteArray& bytes, int stamp)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (f.write(bytes) != bytes.size() || !f.flush())
        return false;
    return f.setFileTime(QDateTime::fromSecsSinceEpoch(stamp, Qt::UTC), QFileDevice::FileModificationTime);
}

// A new name for a private copy Qt works on, in one folder of the process's
// own (made once: a folder per store costs more than the store's reads).
QString NewCopyPath()
{
    static const QTemporaryDir dir;
    static std::atomic<unsigned> copies{0};
    if (!dir.isValid())
        return {};
    return dir.filePath(QString::number(++copies) + QStringLiteral(".ini"));
}

// QSettings without the sync Qt schedules in the event loop.
class QuietSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(e);
    }
};

} // namespace

DeferredSettings::DeferredSettings(const QString& path) : m_path(QFileInfo(path).absoluteFilePath())
{
    QByteArray bytes;
    if (!ReadFile(m_path, bytes))
        m_ioStatus = QSettings::AccessError;
    Open(bytes);
}

DeferredSettings::DeferredSettings(const QString& path, const QByteArray& bytes)
    : m_path(QFileInfo(path).absoluteFilePath())
{
    Open(bytes);
}

DeferredSettings::DeferredSettings(const QString& path, Replacing)
    : m_path(QFileInfo(path).absoluteFilePath()), m_replacing(true)
{
    Open(QByteArray());
}

DeferredSettings::DeferredSettings(QSettings::Scope scope, const QString& organization,
                                   const QString& application, QObject*)
{
    // Only the name: Qt reads the file here but parses nothing before use.
    m_path = QFileInfo(QSettings(QSettings::IniFormat, scope, organization, application).fileName())
                 .absoluteFilePath();
    QByteArray bytes;
    if (!ReadFile(m_path, bytes))
        m_ioStatus = QSettings::AccessError;
    Open(bytes);
}

DeferredSettings::~DeferredSettings()
{
    // Changes Qt still holds go to its private copy, which goes with it.
    m_qt.reset();
    if (!m_workPath.isEmpty())
        QFile::remove(m_workPath);
}

void DeferredSettings::Open(const QByteArray& bytes)
{
    ForgetKeys();
    m_qt.reset();
    if (!m_workPath.isEmpty())
        QFile::remove(m_workPath);
    m_loaded = settingsfile::Fingerprint::Of(bytes);
    m_blobs.clear();
    if (m_blobTag.isEmpty()) {
        m_blobTag = "tb" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "-";
    }
    bool removed = false;
    QVector<QByteArray> taken;
    const QByteArray checked = settingsfile::WithoutUnsafeSections(
        settingsfile::TakeByteArrays(bytes, m_blobTag, kBlobSize, taken), removed);
    Keep(taken);
    m_unparsable = removed;
    m_pending = false;
    m_workPath = NewCopyPath();
    if (m_workPath.isEmpty() || !WriteCopy(m_workPath, checked, ++m_copies))
        m_ioStatus = QSettings::AccessError;
    m_qt = std::make_unique<QuietSettings>(m_workPath, QSettings::IniFormat);
}

QVariant DeferredSettings::Resolved(const QVariant& v) const
{
    if (v.userType() != QMetaType::QByteArray)
        return v;
    const QByteArray text = v.toByteArray();
    if (!text.startsWith(m_blobTag) || !text.endsWith('@'))
        return v;
    bool ok = false;
    const int index = text.mid(m_blobTag.size(), text.size() - m_blobTag.size() - 1).toInt(&ok);
    if (!ok || index < 0 || index >= m_blobs.size())
        return v;
    const Blob& blob = m_blobs[index];
    if (blob.doubles.isEmpty() && blob.narrowed.isEmpty())
        return blob.bytes;
    return Image(blob);
}

void DeferredSettings::Keep(const QVector<QByteArray>& taken)
{
    for (const QByteArray& bytes : taken)
        m_blobs.append(Blob{bytes, {}, {}});
}

void DeferredSettings::KeepBlob(const QString& key, Blob blob)
{
    if (m_unparsable)
        return;
    m_pending = true;
    ForgetKeys();
    m_qt->setValue(key, m_blobTag + QByteArray::number(m_blobs.size()) + '@');
    m_blobs.append(std::move(blob));
}

QByteArray DeferredSettings::Image(const Blob& blob)
{
    QByteArray image;
    const settingsfile::BlobView bytes = Bytes(blob, image);
    return image.isEmpty() ? QByteArray(bytes.data, int(bytes.size)) : image;
}

settingsfile::BlobView DeferredSettings::Bytes(const Blob& blob, QByteArray& scratch)
{
    if (!blob.narrowed.isEmpty()) {
        // Its memory stays from one to the next, in the cache and mapped;
        // a byte array's storage comes from malloc, so it is aligned for
        // floats.
        scratch.resize(blob.narrowed.size() * 8);
        NarrowedImage(blob.narrowed.constData(), std::size_t(blob.narrowed.size()), scratch.data());
        return {scratch.constData(), scratch.size()};
    }
    if (!blob.doubles.isEmpty() && !kLittleEndianHost) {
        scratch.resize(blob.doubles.size() * 8);
        DoubleImage(blob.doubles.constData(), std::size_t(blob.doubles.size()), scratch.data());
        return {scratch.constData(), scratch.size()};
    }
    if (!blob.doubles.isEmpty())
        return {reinterpret_cast<const char*>(blob.doubles.constData()), qint64(blob.doubles.size()) * 8};
    return {blob.bytes.constData(), blob.bytes.size()};
}

void DeferredSettings::ForgetKeys() const
{
    m_keysUsable = false;
    m_keys.clear();
    m_groupKnown = false;
}

bool DeferredSettings::KnownAbsent(const QString& key) const
{
    // Qt looks up the group's prefix followed by the key; a key with "/"
    // is normalised first, so it goes to Qt.
    if (!m_keysUsable || m_pending || key.isEmpty() || key.contains(QLatin1Char('/')))
        return false;
    if (!m_groupKnown) {
        m_lookup = m_qt->group();
        if (!m_lookup.isEmpty())
            m_lookup += QLatin1Char('/');
        m_prefixSize = m_lookup.size();
        m_groupKnown = true;
    }
    // The buffer keeps its room: no allocation per key.
    m_lookup.truncate(m_prefixSize);
    m_lookup += key;
    return !m_keys.contains(m_lookup);
}

QVariant DeferredSettings::value(const QString& key, const QVariant& defaultValue) const
{
    if (KnownAbsent(key))
        return Resolved(defaultValue);
    return Resolved(Guarded([&] { return m_qt->value(key, defaultValue); }, defaultValue));
}

bool DeferredSettings::contains(const QString& key) const
{
    if (KnownAbsent(key))
        return false;
    return Guarded([&] { return m_qt->contains(key); }, false);
}

QStringList DeferredSettings::childKeys() const
{
    return Guarded([&] { return m_qt->childKeys(); }, QStringList());
}

QStringList DeferredSettings::childGroups() const
{
    return Guarded([&] { return m_qt->childGroups(); }, QStringList());
}

QStringList DeferredSettings::allKeys() const
{
    return Guarded([&] { return m_qt->allKeys(); }, QStringList());
}

void DeferredSettings::CheckAll() const
{
    ForgetKeys();
    // Qt parses every section for either list, but allKeys() lists the keys
    // below the current group only (and costs a list of every key): from a
    // group or with changes pending, the keys are not listed.
    if (m_pending || !m_qt->group().isEmpty()) {
        childKeys();
        return;
    }
    QStringList all;
    try {
        all = m_qt->allKeys();
    } catch (const std::bad_alloc&) {
        m_unparsable = true;  // as Guarded: Qt answers every key itself
        return;
    }
    m_keys = QSet<QString>(all.cbegin(), all.cend());
    m_keysUsable = true;
}

void DeferredSettings::beginGroup(const QString& prefix)
{
    GroupChanged();
    m_qt->beginGroup(prefix);
}

void DeferredSettings::endGroup()
{
    GroupChanged();
    m_qt->endGroup();
}

QString DeferredSettings::group() const
{
    return m_qt->group();
}

int DeferredSettings::beginReadArray(const QString& prefix)
{
    // Qt enters the array before it reads the size, so a failed read leaves
    // the array entered, as the caller expects.
    GroupChanged();
    return Guarded([&] { return m_qt->beginReadArray(prefix); }, 0);
}

void DeferredSettings::beginWriteArray(const QString& prefix, int size)
{
    if (m_unparsable) {
        beginReadArray(prefix);
        return;
    }
    // Qt removes or writes "size" here.
    m_pending = true;
    ForgetKeys();
    Guarded([&] { m_qt->beginWriteArray(prefix, size); return true; }, false);
}

void DeferredSettings::setArrayIndex(int i)
{
    GroupChanged();
    m_qt->setArrayIndex(i);
}

void DeferredSettings::endArray()
{
    GroupChanged();
    m_qt->endArray();
}

void DeferredSettings::setValue(const QString& key, const QVariant& value)
{
    if (value.userType() == QMetaType::QByteArray && value.toByteArray().size() >= kBlobSize) {
        KeepBlob(key, Blob{value.toByteArray(), {}, {}});
        return;
    }
    if (m_unparsable)
        return;
    m_pending = true;
    ForgetKeys();
    m_qt->setValue(key, value);
}

void DeferredSettings::SetImage(const QString& key, Blob blob, int count)
{
    if (qint64(count) * 8 >= kBlobSize)
        KeepBlob(key, std::move(blob));
    else
        setValue(key, Image(blob));
}

void DeferredSettings::setImage(const QString& key, const QVector<double>& values)
{
    SetImage(key, Blob{{}, values, {}}, values.size());
}

void DeferredSettings::setImage(const QString& key, const QVector<std::complex<double>>& values)
{
    SetImage(key, Blob{{}, {}, values}, values.size());
}

void DeferredSettings::remove(const QString& key)
{
    if (m_unparsable)
        return;
    m_pending = true;
    ForgetKeys();
    Guarded([&] { m_qt->remove(key); return true; }, false);
}

void DeferredSettings::clear()
{
    if (m_unparsable)
        return;
    m_pending = true;
    ForgetKeys();
    Guarded([&] { m_qt->clear(); return true; }, false);
}

bool DeferredSettings::sync()
{
    if (m_unparsable)
        return true;
    // Qt's keys change with what it writes or reads again.
    ForgetKeys();
    // As Qt does for its own file: the folders of a new file are made, and
    // writers of the file take turns through its lock file.
    std::unique_ptr<QLockFile> lock;
    if (m_pending) {
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
            return false;
        lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        if (!lock->lock())
            return false;
    }
    // The file as it is now, checked before Qt merges the changes into it. A
    // file that fails the check is read through its safe sections from now
    // on; the changes stay in the old copy.
    const Holds holds = m_replacing ? Holds::Same : FileHolds(m_path, m_loaded);
    QByteArray bytes;
    if (holds == Holds::Unreadable || (holds == Holds::Differs && !ReadFile(m_path, bytes))) {
        m_ioStatus = QSettings::AccessError;
        return !m_pending;
    }
    if (holds == Holds::Differs) {
        bool removed = false;
        QVector<QByteArray> taken;
        const QByteArray checked = settingsfile::WithoutUnsafeSections(
            settingsfile::TakeByteArrays(bytes, m_blobTag, kBlobSize, taken), removed);
        Keep(taken);
        if (removed) {
            const QString group = m_qt->group();
            Open(bytes);
            if (!group.isEmpty())
                m_qt->beginGroup(group);
            return true;
        }
        m_loaded = settingsfile::Fingerprint::Of(bytes);
        if (!WriteCopy(m_workPath, checked, ++m_copies))
            return !m_pending;
    }
    Guarded([&] { m_qt->sync(); return true; }, false);
    if (!m_pending)
        return true;
    m_pending = false;
    if (!Publish())
        return false;
    m_replacing = false;
    return true;
}

bool DeferredSettings::Publish()
{
    // Qt 5's QSaveFile commits even when the last buffered bytes or the tail
    // of a large write never reached the disk: Qt's copy is read back against
    // what Qt holds, and the file against the copy.
    if (!CopyWhole(m_workPath))
        return false;
    QByteArray copy;
    if (!ReadFile(m_workPath, copy))
        return false;
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    settingsfile::Fingerprint written;
    QByteArray scratch;
    const auto blob = [&](int n) { return Bytes(m_blobs[n], scratch); };
    const bool whole =
        settingsfile::PutByteArrays(copy, m_blobTag, m_blobs.size(), blob, [&](const char* data, qint64 size) {
            written.Add(data, size);
            return out.write(data, size) == size;
        });
    if (!whole || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    if (FileHolds(m_path, written) != Holds::Same)
        return false;
    m_loaded = written;
    return true;
}

QSettings::Status DeferredSettings::status() const
{
    return m_ioStatus != QSettings::NoError ? m_ioStatus : m_qt->status();
}

QString DeferredSettings::fileName() const
{
    return m_path;
}

QString DeferredSettings::workingFileName() const
{
    return m_workPath;
}

ApplicationSettings::ApplicationSettings(const QString& path)
    : settings(path)
{
    settings.CheckAll();
}

ApplicationSettings::ApplicationSettings(const QString& path, const QByteArray& bytes)
    : settings(path, bytes)
{
    settings.CheckAll();
}

ApplicationSettings::ApplicationSettings(const QString& path, DeferredSettings::Replacing replacing)
    : settings(path, replacing)
{
    settings.CheckAll();
}

ApplicationSettings::~ApplicationSettings()
{
    if (settings.Pending())
        Sync();
}

ApplicationSettings::ApplicationSettings(QSettings::Scope scope, const QString& organization,
                                         const QString& application, QObject* parent)
    : settings(scope, organization, application, parent)
{
    settings.CheckAll();
}

QString ApplicationSettings::FileName() const
{
    return QFileInfo(settings.fileName()).fileName();
}

QString ApplicationSettings::BaseName() const
{
    return QFileInfo(settings.fileName()).baseName();
}

void ApplicationSettings::Clear()
{
    settings.clear();
}

void ApplicationSettings::Remove(const QString& key)
{
    settings.remove(key);
}

QSettings::Status ApplicationSettings::Sync()
{
    // Nothing is written to a file with unsafe sections: the changes are lost.
    if (settings.Unparsable())
        return Status();
    if (!settings.Pending()) {
        settings.sync();
        if (!settings.Unparsable())
            settings.CheckAll();  // a file read again is parsed only on use
        return Status();
    }

    // The file is replaced by rename, so a new inode means it was rewritten.
    // The old contents stay reachable under a second name until the new file
    // has been read back whole. The file is written through a symbolic link
    // to its target, so the target is what is guarded.
    const QFileInfo info(settings.fileName());
    const QString path = info.exists() ? info.canonicalFilePath() : settings.fileName();
    const FileId before = Identify(path);
    QString backup;
    if (before.exists) {
        RemoveLeftSideFiles(path, "keep");
        backup = SidePath(path, "keep");
        if (!LinkOrCopy(path, backup))
            backup.clear();
    }

    QSettings::Status status = settings.sync() ? QSettings::NoError : QSettings::AccessError;
    if (settings.Unparsable())
        status = QSettings::FormatError;  // replaced on disk since it was read
    else
        settings.CheckAll();

    const FileId after = Identify(path);
    const bool rewritten =
        after.exists && (!before.exists || after.dev != before.dev || after.ino != before.ino);
    if (rewritten && status != QSettings::NoError) {
        if (!backup.isEmpty()) {
            if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()) == 0)
                backup.clear();
        } else if (!before.exists) {
            QFile::remove(path);
        }
    }
    if (!backup.isEmpty())
        QFile::remove(backup);
    if (status != QSettings::NoError && m_writeStatus == QSettings::NoError)
        m_writeStatus = status;
    return Status();
}

QSettings::Status ApplicationSettings::Status() const
{
    if (m_writeStatus != QSettings::NoError)
        return m_writeStatus;
    return settings.Unparsable() ? QSettings::FormatError : settings.status();
}

void ApplicationSettings::BeginGroup(const QString& prefix)
{
    settings.beginGroup(prefix);
}

void ApplicationSettings::EndGroup()
{
    settings.endGroup();
}

void ApplicationSettings::BeginWriteArray(const QString& name, int size)
{
    settings.beginWriteArray(name, size);
}

int ApplicationSettings::BeginReadArray(const QString& name)
{
    return settings.beginReadArray(name);
}

int ApplicationSettings::BeginReadArrayPresent(const QString& name)
{
    const int size = BeginReadArray(name);
    int highest = 0;
    for (const QString& element : settings.childGroups())
        highest = qMax(highest, element.toInt());
    return qMin(size, highest);
}

QVector<int> ApplicationSettings::ElementsPresent(int size) const
{
    QVector<int> present;
    for (const QString& name : settings.childGroups()) {
        bool ok = false;
        const int number = name.toInt(&ok);
        // Element i is the group "i + 1", written so and no other way ("01"
        // is another group).
        if (ok && number >= 1 && number <= size && name == QString::number(number))
            present.append(number - 1);
    }
    std::sort(present.begin(), present.end());
    return present;
}

void ApplicationSettings::SetArrayIndex(int i)
{
    settings.setArrayIndex(i);
}

void ApplicationSettings::EndArray()
{
    settings.endArray();
}

QVariant ApplicationSettings::Load(const QString& key) const
{
    return settings.value(key);
}

void ApplicationSettings::Save(const QString& key, const QVector<double>& v)
{
    settings.setImage(key, v);
}

void ApplicationSettings::Load(const QString& key, QVector<double>& v) const
{
    const QByteArray bytes = settings.value(key, QByteArray()).toByteArray();
    if (bytes.isEmpty())
        return;
    const int n = bytes.size() / 8;
    v.resize(n);
    CopyLittleEndian<quint64>(bytes.constData(), v.data(), static_cast<std::size_t>(n));
}

void ApplicationSettings::Save(const QString& key, const QVector<std::complex<double>>& v)
{
    settings.setImage(key, v);
}

void ApplicationSettings::Load(const QString& key, QVector<std::complex<double>>& v) const
{
    const QByteArray bytes = settings.value(key, QByteArray()).toByteArray();
    if (bytes.isEmpty())
        return;
    const int n = bytes.size() / 8;
    const std::size_t parts = 2 * static_cast<std::size_t>(n);
    v.resize(n);
    auto* dst = reinterpret_cast<double*>(v.data());
    const bool aligned = reinterpret_cast<std::uintptr_t>(bytes.constData()) % alignof(float) == 0;
    if (kLittleEndianHost && aligned) {
        platform_dsp::ConvertToDouble(reinterpret_cast<const float*>(bytes.constData()), dst, parts);
    } else {
        std::vector<float> narrow(parts);
        CopyLittleEndian<quint32>(bytes.constData(), narrow.data(), parts);
        platform_dsp::ConvertToDouble(narrow.data(), dst, parts);
    }
}

void ApplicationSettings::SaveList(const QString& name, const QList<int>& list)
{
    BeginWriteArray(name, -1);
    for (int i = 0; i < list.size(); ++i) {
        SetArrayIndex(i);
        settings.setValue(QString::number(i), list[i]);
    }
    EndArray();
}

void ApplicationSettings::LoadList(const QString& name, QList<int>& list)
{
    // No list of ours comes near the cap (an element numbered 2e9 would
    // otherwise make billions of zeros).
    const int size = qMin(BeginReadArrayPresent(name), MaxListLength);
    list.clear();
    for (int i = 0; i < size; ++i) {
        SetArrayIndex(i);
        list.append(settings.value(QString::number(i)).toInt());
    }
    EndArray();
}
