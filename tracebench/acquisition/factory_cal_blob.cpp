/*
 * Packs a calibration file into the blob the flash holds and unpacks it again. Build compresses
 * the file, hashes the compressed bytes and joins header, digest and payload; Parse goes the other
 * way and hands the payload to Uncompress only once its lengths and digest have passed. No state
 * is kept between calls, and failures come back in the return value.
 */
#include "factory_cal_blob.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <zlib.h>

namespace FactoryCalBlob {

namespace {

constexpr int kCompressionLevel = 9;
constexpr int kLengthPrefixBytes = 4;

// The cast to int holds because both callers keep length within AreaBytes, 4194304.
QByteArray Digest(const char* data, qint64 length)
{
    QCryptographicHash hash(QCryptographicHash::Sha3_256);
    hash.addData(data, int(length));
    return hash.result();
}

} // namespace

std::optional<QByteArray> Build(const QByteArray& file, quint64 date)
{
    const QByteArray payload = qCompress(file, kCompressionLevel);
    if (payload.size() >= AreaBytes)
        return std::nullopt;
    const QByteArray digest = Digest(payload.constData(), payload.size());
    QByteArray blob(HeaderBytes, '\0');
    uchar* header = reinterpret_cast<uchar*>(blob.data());
    qToLittleEndian<quint64>(date, header + DateOffset);
    qToLittleEndian<quint32>(quint32(digest.size()), header + HashLengthOffset);
    qToLittleEndian<quint32>(quint32(payload.size()), header + PayloadLengthOffset);
    blob += digest;
    blob += payload;
    return blob;
}

Parsed Parse(const QByteArray& buffer)
{
    Parsed result;
    if (buffer.size() < HeaderBytes) {
        result.failure = Failure::OutOfBounds;
        return result;
    }
    const uchar* header = reinterpret_cast<const uchar*>(buffer.constData());
    result.date = qFromLittleEndian<quint64>(header + DateOffset);
    const quint64 hashBytes = qFromLittleEndian<quint32>(header + HashLengthOffset);
    const quint64 payloadBytes = qFromLittleEndian<quint32>(header + PayloadLengthOffset);
    // 64-bit sums: two 32-bit lengths cannot wrap here.
    const quint64 end = HeaderBytes + hashBytes + payloadBytes;
    // Nothing past the header may be read before this test. Lengths of 32 and 1000 give an end of
    // 1048; two lengths of 0xFFFFFFFF give 8589934606 and are refused.
    if (end > quint64(buffer.size()) || end > quint64(AreaBytes)) {
        result.failure = Failure::OutOfBounds;
        return result;
    }
    const char* payload = buffer.constData() + HeaderBytes + hashBytes;
    // The hash length is tested first, as the comparison reads a fixed 32 bytes, which the bounds
    // test covers only when the header says 32.
    if (hashBytes != quint64(HashBytes)
        || Digest(payload, qint64(payloadBytes)) != QByteArray::fromRawData(buffer.constData() + HeaderBytes, HashBytes)) {
        result.failure = Failure::HashMismatch;
        return result;
    }
    result.file = Uncompress(QByteArray::fromRawData(payload, int(payloadBytes)));
    if (result.file.isEmpty())
        result.failure = Failure::InvalidData;
    return result;
}

QByteArray Uncompress(const QByteArray& payload)
{
    if (payload.size() < kLengthPrefixBytes)
        return {};
    const quint32 declared = qFromBigEndian<quint32>(payload.constData());
    // Checked before the allocation; the limit also keeps the cast to int in range.
    if (declared == 0 || declared > MaxFileBytes)
        return {};
    // Inflate into exactly the declared length: a stream that wants more, or
    // gives less, is not the file the header describes.
    QByteArray file(int(declared), Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData() + kLengthPrefixBytes));
    stream.avail_in = uInt(payload.size() - kLengthPrefixBytes);
    stream.next_out = reinterpret_cast<Bytef*>(file.data());
    stream.avail_out = uInt(declared);
    // One call must finish the stream. With 100 bytes declared, a stream of 90 ends with avail_out
    // at 10 and one of 110 does not reach Z_STREAM_END, so both give an empty result.
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.avail_out == 0;
    inflateEnd(&stream);
    return whole ? file : QByteArray();
}

} // namespace FactoryCalBlob
