#pragma once
// The settings store: one INI file, typed loads that keep the in-memory value
// when a key is absent, fixed binary blobs for double and complex vectors, and
// a key scheme for integer lists. Every persisted class saves through it.
#include <complex>
#include <memory>
#include <new>
#include <type_traits>

#include <QList>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "settings_file_check.h"

// The settings file through Qt's QSettings, held as a member. It writes only
// when asked: the event-loop sync Qt schedules on its own would bypass the
// checked write of ApplicationSettings::Sync.
//
// It also keeps files Qt cannot safely parse away from Qt. Qt parses an INI
// section on its first use, and a crafted typed value ("@Variant(...)",
// "@DateTime(...)" of a list claiming a billion elements) makes it allocate
// what the value claims. So Qt never reads the settings file itself: it works
// on a private copy of the file's checked bytes (settings_file_check.h), and
// a sync publishes what Qt wrote there. Large byte arrays stay out of that
// copy: Qt holds a short stand-in for each, and the file gets the bytes
// escaped exactly as Qt would write them. The file is read and checked at open
// and at every sync (a file changed on disk is read again): sections holding
// such a value are left out of what Qt sees, so they read as absent, and
// from then on nothing is written to the file; changes not yet synced are
// dropped with the private copy, unseen by the file.
// Not thread-safe: one thread uses an instance at a time.
class DeferredSettings {
public:
    // The INI file at path.
    explicit DeferredSettings(const QString& path);
    // The INI file at path, as if read from it and found to hold bytes (the
    // path constructor reads the file and goes on as this one).
    DeferredSettings(const QString& path, const QByteArray& bytes);
    // The INI file at path, to be replaced whole by the first sync that
    // writes: the store starts empty, the file's present contents are not
    // read, and that sync neither merges them nor refuses them as unsafe.
    struct Replacing {};
    DeferredSettings(const QString& path, Replacing);
    // The one INI file Qt places for the scope, organization and application
    // (not Qt's fallback files). The settings object is this instance's own:
    // parent does not take it over (that would delete it twice).
    DeferredSettings(QSettings::Scope scope, const QString& organization,
                     const QString& application, QObject* parent = nullptr);
    ~DeferredSettings();

    DeferredSettings(const DeferredSettings&) = delete;
    DeferredSettings& operator=(const DeferredSettings&) = delete;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    QStringList childKeys() const;
    QStringList childGroups() const;
    QStringList allKeys() const;
    void beginGroup(const QString& prefix);
    void endGroup();
    QString group() const;
    // An array entered on a file that is not written any more is a read
    // array, so that leaving it writes no "size".
    int beginReadArray(const QString& prefix);
    void beginWriteArray(const QString& prefix, int size = -1);
    void setArrayIndex(int i);
    void endArray();
    void setValue(const QString& key, const QVariant& value);
    // setValue of the values' little-endian image as a byte array: 8-byte
    // doubles, or each part narrowed to a 4-byte float, real then imaginary.
    // A large image is made only when the file is written or the value read
    // back: the store shares the values (as any copy of a vector does) and
    // holds no image of them in between.
    void setImage(const QString& key, const QVector<double>& values);
    void setImage(const QString& key, const QVector<std::complex<double>>& values);
    void remove(const QString& key);
    void clear();
    // Reads the file again when it changed on disk, and writes the pending
    // changes into it (whole, under Qt's lock file, or not at all). False
    // when the changes did not reach the file; true otherwise, also when the
    // file turned unsafe and the changes were dropped (Unparsable()).
    bool sync();
    QSettings::Status status() const;
    // The settings file, absolute.
    QString fileName() const;
    // The private copy Qt reads and writes.
    QString workingFileName() const;
    // Whether changes wait for sync().
    bool Pending() const { return m_pending; }

    // Whether a section of the file was left out as unsafe, or Qt still
    // failed to parse one; CheckAll has Qt parse all of what it reads.
    bool Unparsable() const { return m_unparsable; }
    void CheckAll() const;

private:
    // Gives Qt a new private copy of bytes, without their unsafe sections.
    void Open(const QByteArray& bytes);
    // Writes what Qt wrote to its copy into the settings file.
    bool Publish();

    // Runs f; a std::bad_alloc from Qt's parse marks the file and gives fallback.
    template <typename F, typename R>
    R Guarded(F f, R fallback) const
    {
        try {
            return f();
        } catch (const std::bad_alloc&) {
            m_unparsable = true;
            return fallback;
        }
    }

    // Byte arrays of at least this size are kept here, not in Qt's copy.
    static constexpr int kBlobSize = 1024;
    // The text Qt holds in place of a kept byte array (settings_file_check.h):
    // random, so that no file can hold it.
    QByteArray m_blobTag;
    // A kept byte array: its bytes, or the values it is the image of.
    struct Blob {
        QByteArray bytes;
        QVector<double> doubles;
        QVector<std::complex<double>> narrowed;
    };
    QVector<Blob> m_blobs;
    // Keeps a byte array taken from the file.
    void Keep(const QVector<QByteArray>& taken);
    // Keeps blob as the value of key; Qt holds its stand-in.
    void KeepBlob(const QString& key, Blob blob);
    // setImage of a blob of values, count 8-byte items: kept when large.
    void SetImage(const QString& key, Blob blob, int count);
    // A kept byte array's bytes: its own, or its image made in scratch.
    static settingsfile::BlobView Bytes(const Blob& blob, QByteArray& scratch);
    static QByteArray Image(const Blob& blob);
    // The kept byte array a value of Qt's stands for, or v itself.
    QVariant Resolved(const QVariant& v) const;

    // Readers ask for far more keys than a file holds, and Qt's lookup of an
    // absent key costs as much as of a present one. So CheckAll lists the
    // keys Qt holds, and a key (without "/") that is not listed is answered
    // here. Not used with changes pending; forgotten at any change or sync
    // until CheckAll lists them again.
    bool KnownAbsent(const QString& key) const;
    void ForgetKeys() const;
    // Qt's group prefix changed: looked up on the next read.
    void GroupChanged() { m_groupKnown = false; }
    mutable bool m_keysUsable = false;
    // Every key, as Qt names it from the top ("a/b/key").
    mutable QSet<QString> m_keys;
    mutable bool m_groupKnown = false;
    // The current group's prefix ("a/b/", or empty), followed by the key
    // last looked up.
    mutable QString m_lookup;
    mutable int m_prefixSize = 0;

    QString m_path;
    // Copies written to m_workPath so far: each gets a time of its own.
    int m_copies = 0;
    QString m_workPath;
    // The settings file's bytes as last read or written (Qt's copy is made
    // from them): a file holding others changed on disk.
    settingsfile::Fingerprint m_loaded;
    std::unique_ptr<QSettings> m_qt;
    bool m_pending = false;
    QSettings::Status m_ioStatus = QSettings::NoError;
    mutable bool m_unparsable = false;
    // Nothing of the file is read until this store has written it.
    bool m_replacing = false;
};

class ApplicationSettings {
public:
    // Parses the whole file at once: a file with a section Qt cannot parse
    // opens with Status() FormatError. Its other sections still read; what
    // cannot be parsed reads as absent, and the file is never written.
    explicit ApplicationSettings(const QString& path);
    // The file at path, taken to hold bytes: read as the path constructor
    // reads what it finds in the file.
    ApplicationSettings(const QString& path, const QByteArray& bytes);
    // An empty store that replaces the file at path whole at Sync: for a
    // save that writes everything anew. The file is not read (so not
    // parsed either), however large or damaged it is.
    static constexpr DeferredSettings::Replacing Replace{};
    ApplicationSettings(const QString& path, DeferredSettings::Replacing);
    ApplicationSettings(QSettings::Scope scope, const QString& organization,
                        const QString& application, QObject* parent = nullptr);

    // Writes pending changes (Sync).
    ~ApplicationSettings();

    ApplicationSettings(const ApplicationSettings&) = delete;
    ApplicationSettings& operator=(const ApplicationSettings&) = delete;

    // The file's name without its folders.
    QString FileName() const;
    // The file's name without its folders and without everything from the first ".".
    QString BaseName() const;

    // Removes every key of the file, whatever the current group.
    void Clear();
    // Removes the key and everything below it, relative to the current group.
    void Remove(const QString& key);

    // Writes pending changes and re-reads the file; returns Status(). The store
    // itself never reports a failed write: callers with an error path check
    // this. A failed write leaves the previous file untouched; the caller
    // treats the save as lost.
    QSettings::Status Sync();
    // NoError, or the first error this store met reading or writing its file
    // (FormatError: a section that cannot be parsed).
    QSettings::Status Status() const;

    void BeginGroup(const QString& prefix);
    void EndGroup();
    // size -1: "size" is written at EndArray as 1 + the highest index selected.
    void BeginWriteArray(const QString& name, int size);
    int BeginReadArray(const QString& name);
    // As BeginReadArray, but no larger than the highest element present: a
    // damaged file may claim any size, and elements past the last one would
    // only read as defaults.
    int BeginReadArrayPresent(const QString& name);
    void SetArrayIndex(int i);
    void EndArray();
    // The indexes, ascending and below size, of the elements of the array
    // just entered (before any SetArrayIndex) that hold a key: an element
    // the file lacks reads nothing, so a reader may pass over it.
    QVector<int> ElementsPresent(int size) const;

    template <typename T>
    void Save(const QString& key, const T& value)
    {
        if constexpr (std::is_enum<T>::value)
            settings.setValue(key, static_cast<int>(value));
        else
            settings.setValue(key, QVariant::fromValue(value));
    }
    void Save(const QString& key, const char* value) { settings.setValue(key, QString::fromUtf8(value)); }

    // An absent key leaves value unchanged; a present value that does not
    // convert gives T's default (false, 0, 0.0, empty text).
    template <typename T>
    void Load(const QString& key, T& value) const
    {
        const QVariant v = settings.value(key);
        if (!v.isValid())
            return;
        if constexpr (std::is_enum<T>::value)
            value = static_cast<T>(v.toInt());
        else
            value = v.value<T>();
    }
    // The raw stored value; invalid when the key is absent.
    QVariant Load(const QString& key) const;

    // Doubles as 8-byte little-endian IEEE images, no header.
    void Save(const QString& key, const QVector<double>& v);
    void Load(const QString& key, QVector<double>& v) const;
    // Each part narrowed to a 4-byte little-endian float, real then imaginary.
    void Save(const QString& key, const QVector<std::complex<double>>& v);
    void Load(const QString& key, QVector<std::complex<double>>& v) const;

    // An array whose element i holds the key "i" with list[i]. LoadList
    // always empties the list first, also for an absent array, and reads at
    // most MaxListLength elements.
    static constexpr int MaxListLength = 65536;
    void SaveList(const QString& name, const QList<int>& list);
    void LoadList(const QString& name, QList<int>& list);

    // Used directly for the toolkit's own value types (byte arrays, geometry).
    // Atomic sync stays on; Sync() adds the checks Qt 5 leaves out.
    DeferredSettings settings;

private:
    QSettings::Status m_writeStatus = QSettings::NoError;
};
