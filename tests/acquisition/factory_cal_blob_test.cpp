/*
 * Checks the packing and unpacking of the blob that carries a calibration file: a 16-byte
 * little-endian header (date, hash length, payload length), a SHA3-256 digest, then the file as
 * qCompress output. The helpers assemble blobs by hand, independently of Build, so a test can
 * spoil one field and keep the others consistent. Build and Parse are tried against each other,
 * against stored fixtures, on malformed buffers and at the size limit.
 */
#include "factory_cal_blob.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <random>

#include "test_env.h"

namespace {

using FactoryCalBlob::Failure;

// A file that cannot be opened fails the test but does not end it; the caller then gets an empty
// array.
QByteArray ReadFixture(const char* name)
{
    QFile file(testenv::DataDir() + QStringLiteral("/factory_cal/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// A blob from its parts: the header's lengths as given, the digest of the
// payload (or the one given).
QByteArray Blob(quint32 hashLength, quint32 payloadLength, const QByteArray& payload,
                const QByteArray* digest = nullptr)
{
    // The date comes first, in 8 bytes; 1234 is arbitrary, as the tests using this helper do not
    // check it.
    QByteArray blob(8, '\0');
    qToLittleEndian<quint64>(1234, blob.data());
    blob += Le32(hashLength) + Le32(payloadLength);
    blob += digest ? *digest : QCryptographicHash::hash(payload, QCryptographicHash::Sha3_256);
    return blob + payload;
}

QByteArray Blob(const QByteArray& payload)
{
    return Blob(32, quint32(payload.size()), payload);
}

// The text comes to 5290 bytes: 200 times 24 fixed characters plus 490 digits. Its repetition
// makes it compress well.
QByteArray SampleFile()
{
    QByteArray file;
    for (int i = 0; i < 200; ++i)
        file += "[Calibration]\nvalue" + QByteArray::number(i) + "=0.5\n";
    return file;
}

TEST(FactoryCalBlobTest, BuildAndParseRoundTrip)
{
    const QByteArray file = SampleFile();
    const quint64 date = 0x1'2345'6789ull; // beyond 32 bits
    const std::optional<QByteArray> blob = FactoryCalBlob::Build(file, date);
    ASSERT_TRUE(blob);
    const uchar* header = reinterpret_cast<const uchar*>(blob->constData());
    EXPECT_EQ(qFromLittleEndian<quint64>(header), date);
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 8), 32u);
    // The payload starts at byte 48, after 16 bytes of header and 32 of digest.
    EXPECT_EQ(qFromLittleEndian<quint32>(header + 12), quint32(blob->size() - 48));
    EXPECT_EQ(blob->mid(48), qCompress(file, 9));

    // The reader's buffer is the whole area, the rest zero.
    QByteArray area(int(FactoryCalBlob::AreaBytes), '\0');
    // Replacing as many bytes as are inserted keeps the array at AreaBytes, so Parse has to find
    // the payload's end from the header.
    area.replace(0, blob->size(), *blob);
    const FactoryCalBlob::Parsed parsed = FactoryCalBlob::Parse(area);
    EXPECT_EQ(parsed.failure, Failure::None);
    EXPECT_EQ(parsed.date, date);
    EXPECT_EQ(parsed.file, file);
}

TEST(FactoryCalBlobTest, AgreesWithTheIndependentPacker)
{
    const QByteArray file = ReadFixture("sample.txt");
    const QByteArray python = ReadFixture("sample_1700000000.blob");
    ASSERT_FALSE(file.isEmpty());
    const FactoryCalBlob::Parsed parsed = FactoryCalBlob::Parse(python);
    EXPECT_EQ(parsed.failure, Failure::None);
    EXPECT_EQ(parsed.date, 1700000000u);
    EXPECT_EQ(parsed.file, file);
    // Same zlib, same level: the packer's verifier accepts ours because the
    // bytes are the same.
    EXPECT_EQ(FactoryCalBlob::Build(file, 1700000000u).value_or(QByteArray()), python);
}

TEST(FactoryCalBlobTest, MalformedBuffersFailTheirOwnCheck)
{
    // qCompress puts the uncompressed length in front of the zlib stream as four big-endian bytes.
    // The next three variants overwrite only those bytes and leave the stream intact.
    const QByteArray good = qCompress(SampleFile(), 9);
    QByteArray overBound = good;
    qToBigEndian<quint32>(FactoryCalBlob::MaxFileBytes + 1, overBound.data());
    QByteArray shortLength = good;
    qToBigEndian<quint32>(quint32(SampleFile().size() - 1), shortLength.data());
    QByteArray longLength = good;
    qToBigEndian<quint32>(quint32(SampleFile().size() + 1), longLength.data());
    // Declares 0x1000 = 4096 bytes, followed by 64 letters that are no zlib stream.
    const QByteArray notZlib = QByteArray::fromHex("00001000") + QByteArray(64, 'x');
    const QByteArray wrongDigest(32, '\x5a');
    QByteArray flipped = Blob(good);
    // Byte 60 is payload byte 12, past the length prefix. The digest was computed before the
    // change, so it no longer matches.
    flipped[60] = char(flipped[60] ^ 0x01);

    struct Row {
        const char* name;
        QByteArray buffer;
        Failure failure;
    };
    // Order of checks matters here: bounds, then digest, then contents. In the wrapping rows 16 +
    // 32 + 0xFFFFFFF0 is 32 in 32-bit arithmetic, which would seem to fit the buffer. The
    // InvalidData rows carry a correct digest, so only the decompression step can reject them.
    const Row rows[] = {
        {"shorter than the header", QByteArray(15, '\0'), Failure::OutOfBounds},
        {"payload beyond the buffer", Blob(32, quint32(good.size() + 1), good), Failure::OutOfBounds},
        {"lengths wrapping in 32 bits", Blob(32, 0xFFFFFFF0u, good), Failure::OutOfBounds},
        {"hash length wrapping in 32 bits", Blob(0xFFFFFFF0u, 32, good), Failure::OutOfBounds},
        {"hash length not 32", Blob(31, quint32(good.size()), good), Failure::HashMismatch},
        {"digest of other bytes", Blob(32, quint32(good.size()), good, &wrongDigest), Failure::HashMismatch},
        {"one payload bit flipped", flipped, Failure::HashMismatch},
        {"empty payload", Blob(QByteArray()), Failure::InvalidData},
        {"empty file", Blob(qCompress(QByteArray(), 9)), Failure::InvalidData},
        {"declared length over the bound", Blob(overBound), Failure::InvalidData},
        {"declared length short of the file", Blob(shortLength), Failure::InvalidData},
        {"declared length beyond the file", Blob(longLength), Failure::InvalidData},
        {"payload not zlib", Blob(notZlib), Failure::InvalidData},
        {"truncated zlib stream", Blob(good.left(good.size() / 2)), Failure::InvalidData},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FactoryCalBlob::Parsed parsed = FactoryCalBlob::Parse(row.buffer);
        EXPECT_EQ(parsed.failure, row.failure);
        EXPECT_TRUE(parsed.file.isEmpty());
    }
}

TEST(FactoryCalBlobTest, BuildRefusesACompressedSizeOfTheArea)
{
    // Random bytes do not compress, so the compressed size follows the
    // length closely: step the length until it lands on the area's size.
    std::mt19937 random(7);
    // Uninitialized is fine because the loop below sets each byte; the fixed seed repeats the same
    // noise on each run.
    QByteArray noise(int(FactoryCalBlob::AreaBytes), Qt::Uninitialized);
    for (char& c : noise)
        c = char(random());
    const auto compressed = [&](int length) { return qCompress(noise.left(length), 9).size(); };
    int length = noise.size();
    // Each step moves the length by the remaining difference: if the compressed size is 100 over,
    // the length drops by 100. The loop gives up after 20 steps, and the assertion below then
    // stops the test.
    for (int step = 0; step < 20 && compressed(length) != FactoryCalBlob::AreaBytes; ++step)
        length += int(FactoryCalBlob::AreaBytes) - compressed(length);
    ASSERT_EQ(compressed(length), FactoryCalBlob::AreaBytes);
    EXPECT_FALSE(FactoryCalBlob::Build(noise.left(length), 1));
    ASSERT_LT(compressed(length - 1), FactoryCalBlob::AreaBytes);
    EXPECT_TRUE(FactoryCalBlob::Build(noise.left(length - 1), 1));
}

} // namespace
