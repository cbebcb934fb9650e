#pragma once
// Checks an INI settings file before Qt's QSettings parses it. Qt reads a
// typed value ("@Variant(...)", "@DateTime(...)") by deserialising the bytes
// between the brackets, and reserves whatever element count they claim
// before it reads the elements: a crafted value claiming a billion elements
// asks for gigabytes. The check walks each typed value the way Qt will read
// it and refuses every element count that does not fit in the bytes present,
// nesting deeper than Qt's recursion can bear, and the types of Qt it does
// not model (images, polygons, ...: no settings file of this program holds
// them). Texts and byte arrays Qt reads in chunks, so a length past the end
// only ends the value, as it does in Qt. Pure functions: any thread.
#include <functional>

#include <QByteArray>
#include <QString>
#include <QVector>

namespace settingsfile {

// Whether Qt may deserialise one value element as read from the file
// (unescaped, e.g. "@Variant(...)"). Anything not a typed value is safe.
bool TypedValueSafe(const QString& element);

// The file without the sections (a "[name]" line and the lines up to the
// next one; the lines before the first are a section too) that hold a value
// TypedValueSafe refuses. Lines and values are split as Qt splits them.
// removed tells whether any section was left out. A typed value whose text
// or byte array claims far more bytes than the value holds (Qt would reserve
// megabytes for it, read to the end and empty it) is given the claim of one
// byte more than it holds, in a text Qt reads the same way: Qt reads the
// same value from it.
QByteArray WithoutUnsafeSections(const QByteArray& file, bool& removed);

// Large byte arrays are kept out of the text Qt parses and writes (Qt's
// escaping and parsing of them costs seconds at 64001 points). A value line
// whose value is a byte array of at least minimumSize bytes, written exactly
// as Qt's INI writer writes it ("@ByteArray(...)" with Qt's escapes, in
// double quotes when it holds ';', ',' or '='), gets the value
// "@ByteArray(<tag><n>@)" instead, n the index in blobs where its bytes are
// appended. Lines are split as Qt splits them; any other value is left as it
// is.
QByteArray TakeByteArrays(const QByteArray& file, const QByteArray& tag, int minimumSize,
                          QVector<QByteArray>& blobs);

// Takes the next piece of a file's text; false stops the writing.
using PieceSink = std::function<bool(const char* data, qint64 size)>;
// The bytes of a byte array, valid until the source is asked for the next.
struct BlobView {
    const char* data;
    qint64 size;
};
using BlobSource = std::function<BlobView(int n)>;

// The text with each "@ByteArray(<tag><n>@)" replaced by the value Qt's
// writer writes for blob(n), given to sink in pieces of about a megabyte (a
// file of tens of megabytes is never held whole). False when n is not below blobCount (sink
// gets nothing then) or when sink refused a piece.
bool PutByteArrays(const QByteArray& text, const QByteArray& tag, int blobCount, const BlobSource& blob,
                   const PieceSink& sink);

// A digest of a file's bytes, given in pieces of any size: tells whether a
// file read back holds what was written, without a second copy of tens of
// megabytes. Each 8-byte word goes into one of four lanes, each step a
// bijection of the lane and of the word: files of one size that differ in
// one word always differ here, in more only as if by chance. Not a defence
// against a crafted collision (whoever could craft one can write the file).
class Fingerprint {
public:
    void Add(const char* data, qint64 size);
    bool operator==(const Fingerprint& other) const;
    static Fingerprint Of(const QByteArray& bytes);
    qint64 Size() const { return m_size; }

private:
    void Block(const unsigned char* block);
    quint64 m_lanes[4] = {0x243f6a8885a308d3u, 0x13198a2e03707344u, 0xa4093822299f31d0u, 0x082efa98ec4e6c89u};
    qint64 m_size = 0;
    unsigned char m_tail[32] = {};
};

// An uninitialised byte array of size bytes for a whole settings file's
// text. Where the system offers huge pages on request, its memory is asked
// to use them: tens of megabytes faulted in 4 KB at a time cost more than
// filling them.
QByteArray LargeBuffer(int size);

} // namespace settingsfile
