// The factory-calibration blob as read from an instrument's flash: any bytes
// must parse or be refused with a reason, never crash. The input also serves
// as a payload under a matching digest, so the uncompressing is reached.
#include "factory_cal_blob.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(const QByteArray& buffer)
{
    const FactoryCalBlob::Parsed parsed = FactoryCalBlob::Parse(buffer);
    const bool accepted = parsed.failure == FactoryCalBlob::Failure::None;
    if (accepted != !parsed.file.isEmpty() || quint64(parsed.file.size()) > FactoryCalBlob::MaxFileBytes)
        std::abort();
    if (accepted) {
        const std::optional<QByteArray> again = FactoryCalBlob::Build(parsed.file, parsed.date);
        if (again && FactoryCalBlob::Parse(*again).file != parsed.file)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Check(input);

    QByteArray blob(FactoryCalBlob::HeaderBytes, '\0');
    qToLittleEndian<quint32>(FactoryCalBlob::HashBytes, blob.data() + FactoryCalBlob::HashLengthOffset);
    qToLittleEndian<quint32>(quint32(input.size()), blob.data() + FactoryCalBlob::PayloadLengthOffset);
    blob += QCryptographicHash::hash(input, QCryptographicHash::Sha3_256) + input;
    Check(blob);
    return 0;
}
