#include "application_settings.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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
QString SidePath(const QString& path, const char* tag)
{
    const QFileInfo fi(path);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.') +
           QLatin1String(tag) + QLatin1Char('-') +
           QString::number(QRandomGenerator::global()->generate64(), 36);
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

// Reads the file afresh and compares it with what the settings object holds
// in memory (storeName is the name the store was opened with, onDisk the file
// Qt wrote). Qt 5's QSaveFile commits even when the last buffered bytes or the
// tail of a large write never reached the disk, so a successful sync() alone
// does not mean the file is whole.
bool WrittenWhole(const QString& storeName, const QString& onDisk)
{
    // Qt shares one parsed copy per path, so the fresh parse needs another name.
    QString probe = SidePath(onDisk, "check");
    QTemporaryFile tempCopy;
    if (::link(QFile::encodeName(onDisk).constData(), QFile::encodeName(probe).constData()) != 0) {
        QFile in(onDisk);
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
        QSettings held(storeName, QSettings::IniFormat);
        QSettings parsed(parsedPath, QSettings::IniFormat);
        QStringList heldKeys = held.allKeys();
        QStringList parsedKeys = parsed.allKeys();
        heldKeys.sort();
        parsedKeys.sort();
        same = parsed.status() == QSettings::NoError && heldKeys == parsedKeys;
        for (int i = 0; same && i < heldKeys.size(); ++i)
            same = SameValue(held.value(heldKeys[i]), parsed.value(heldKeys[i]));
    } catch (const std::bad_alloc&) {
        same = false;  // what is on disk does not even parse
    }
    if (!probe.isEmpty())
        QFile::remove(probe);
    return same;
}

} // namespace

namespace {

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

// The file's bytes with the unsafe sections left out; removed tells whether
// there were any. A missing or unreadable file is empty (Qt makes it so too).
QByteArray CheckedContents(const QString& path, bool& removed)
{
    QFile f(path);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return settingsfile::WithoutUnsafeSections(bytes, removed);
}

} // namespace

DeferredSettings::DeferredSettings(const QString& path) : m_path(path)
{
    Open();
}

DeferredSettings::DeferredSettings(QSettings::Scope scope, const QString& organization,
                                   const QString& application, QObject*)
{
    // Only the name: Qt reads the file here but parses nothing before use.
    m_path = QSettings(QSettings::IniFormat, scope, organization, application).fileName();
    Open();
}

DeferredSettings::~DeferredSettings() = default;

void DeferredSettings::Open()
{
    m_qt.reset();
    m_checkedCopy.reset();
    bool removed = false;
    const QByteArray checked = CheckedContents(m_path, removed);
    if (!removed) {
        m_qt = std::make_unique<QuietSettings>(m_path, QSettings::IniFormat);
        return;
    }
    // Qt reads the safe sections from a private copy; nothing is written.
    m_unparsable = true;
    m_checkedCopy = std::make_unique<QTemporaryFile>();
    if (m_checkedCopy->open()) {
        m_checkedCopy->write(checked);
        m_checkedCopy->flush();
    }
    m_qt = std::make_unique<QuietSettings>(m_checkedCopy->fileName(), QSettings::IniFormat);
}

QVariant DeferredSettings::value(const QString& key, const QVariant& defaultValue) const
{
    return Guarded([&] { return m_qt->value(key, defaultValue); }, defaultValue);
}

bool DeferredSettings::contains(const QString& key) const
{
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
    allKeys();
}

void DeferredSettings::beginGroup(const QString& prefix)
{
    m_qt->beginGroup(prefix);
}

void DeferredSettings::endGroup()
{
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
    return Guarded([&] { return m_qt->beginReadArray(prefix); }, 0);
}

void DeferredSettings::beginWriteArray(const QString& prefix, int size)
{
    if (m_unparsable) {
        beginReadArray(prefix);
        return;
    }
    // Qt removes or writes "size" here.
    Guarded([&] { m_qt->beginWriteArray(prefix, size); return true; }, false);
}

void DeferredSettings::setArrayIndex(int i)
{
    m_qt->setArrayIndex(i);
}

void DeferredSettings::endArray()
{
    m_qt->endArray();
}

void DeferredSettings::setValue(const QString& key, const QVariant& value)
{
    if (!m_unparsable)
        m_qt->setValue(key, value);
}

void DeferredSettings::remove(const QString& key)
{
    if (!m_unparsable)
        Guarded([&] { m_qt->remove(key); return true; }, false);
}

void DeferredSettings::clear()
{
    if (!m_unparsable)
        Guarded([&] { m_qt->clear(); return true; }, false);
}

void DeferredSettings::sync()
{
    if (m_unparsable)
        return;
    // Qt re-reads a file changed on disk and merges into it: check what it
    // would read first. A file that fails the check is read through a
    // checked copy from now on, and the pending changes are dropped.
    bool removed = false;
    CheckedContents(m_path, removed);
    if (removed) {
        const QString group = m_qt->group();
        Open();
        if (!group.isEmpty())
            m_qt->beginGroup(group);
        return;
    }
    Guarded([&] { m_qt->sync(); return true; }, false);
}

QSettings::Status DeferredSettings::status() const
{
    return m_qt->status();
}

QString DeferredSettings::fileName() const
{
    return m_checkedCopy ? QFileInfo(m_path).absoluteFilePath() : m_qt->fileName();
}

ApplicationSettings::ApplicationSettings(const QString& path)
    : settings(path)
{
    settings.CheckAll();
}

ApplicationSettings::~ApplicationSettings()
{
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
    // Merging pending changes into a file Qt cannot parse would throw; the
    // file stays as it is and the changes are lost.
    if (settings.Unparsable())
        return Status();

    // Qt replaces the file by rename, so a new inode means it was rewritten.
    // The old contents stay reachable under a second name until the new file
    // has been read back whole. Qt writes through a symbolic link to its
    // target, so the target is what is guarded.
    const QFileInfo info(settings.fileName());
    const QString path = info.exists() ? info.canonicalFilePath() : settings.fileName();
    const FileId before = Identify(path);
    QString backup;
    if (before.exists) {
        backup = SidePath(path, "keep");
        if (!LinkOrCopy(path, backup))
            backup.clear();
    }

    // Qt keeps the first error it met, so only a change tells of this write;
    // an earlier error is already in Status().
    const QSettings::Status statusBefore = settings.status();
    settings.sync();
    QSettings::Status status = settings.status();
    if (status == statusBefore)
        status = QSettings::NoError;
    if (settings.Unparsable())
        status = QSettings::FormatError;  // replaced on disk since it was opened
    else
        settings.CheckAll();  // a file Qt re-read is parsed again only on use

    const FileId after = Identify(path);
    const bool rewritten =
        after.exists && (!before.exists || after.dev != before.dev || after.ino != before.ino);
    if (rewritten && (status != QSettings::NoError || !WrittenWhole(settings.fileName(), path))) {
        status = QSettings::AccessError;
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
    QByteArray bytes(v.size() * 8, Qt::Uninitialized);
    CopyLittleEndian<quint64>(v.constData(), bytes.data(), static_cast<std::size_t>(v.size()));
    settings.setValue(key, bytes);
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
    const std::size_t parts = 2 * static_cast<std::size_t>(v.size());
    const auto* src = reinterpret_cast<const double*>(v.constData());
    QByteArray bytes(v.size() * 8, Qt::Uninitialized);
    // The byte array's storage comes from malloc, so it is aligned for floats.
    if (kLittleEndianHost) {
        platform_dsp::ConvertToFloat(src, reinterpret_cast<float*>(bytes.data()), parts);
    } else {
        std::vector<float> narrow(parts);
        platform_dsp::ConvertToFloat(src, narrow.data(), parts);
        CopyLittleEndian<quint32>(narrow.data(), bytes.data(), parts);
    }
    settings.setValue(key, bytes);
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
    int size = BeginReadArray(name);
    list.clear();
    // A damaged file may claim any size: elements past the last one present
    // would only read as 0, so they are not manufactured, and no list of
    // ours comes near the cap (an element numbered 2e9 would otherwise
    // make billions of zeros).
    int highest = 0;
    const QStringList elements = settings.childGroups();
    for (const QString& e : elements)
        highest = qMax(highest, e.toInt());
    size = qMin(qMin(size, highest), MaxListLength);
    for (int i = 0; i < size; ++i) {
        SetArrayIndex(i);
        list.append(settings.value(QString::number(i)).toInt());
    }
    EndArray();
}
