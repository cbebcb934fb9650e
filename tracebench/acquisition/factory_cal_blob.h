#pragma once
// The factory-calibration blob of the instrument's flash: a little-endian
// header (date, hash length, payload length), the SHA3-256 digest of the
// payload, and the payload, a calibration file in qCompress's form (4-byte
// big-endian length, then zlib at level 9). Pure functions; any thread.
#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace FactoryCalBlob {

constexpr int HeaderBytes = 16;
constexpr int HashBytes = 32;
// The flash area the instrument reserves, and the buffer it is read into.
constexpr qint64 AreaBytes = 4194304;
// Far beyond any calibration file: a larger declared length is not trusted.
constexpr quint32 MaxFileBytes = 256u * 1024u * 1024u;

// Field offsets in the header.
enum HeaderField { DateOffset = 0, HashLengthOffset = 8, PayloadLengthOffset = 12 };

enum class Failure {
    None,
    // The header is missing or its lengths reach past the buffer or the area.
    OutOfBounds,
    // The hash length is not 32, or the digest differs.
    HashMismatch,
    // The payload does not uncompress to a non-empty file within the bound.
    InvalidData,
};

struct Parsed {
    Failure failure = Failure::None;
    quint64 date = 0;  // seconds since 1970-01-01 UTC, once the header is read
    QByteArray file;   // the calibration file, when failure is None
};

// The blob of a calibration file; empty when the compressed file is not
// shorter than the area (the instrument cannot hold it).
std::optional<QByteArray> Build(const QByteArray& file, quint64 date);

// Checks bounds, then the digest, then uncompresses.
Parsed Parse(const QByteArray& buffer);

// A payload in qCompress's form uncompressed; empty when the declared length
// is 0 or over MaxFileBytes, or the stream is not zlib, or it does not give
// exactly the declared length.
QByteArray Uncompress(const QByteArray& payload);

} // namespace FactoryCalBlob
