#pragma once
// Per-unit adjustment data (the flash adjustment block) and the lookups that
// turn an output level or attenuation into hardware settings and back.
#include <cstdint>
#include <vector>

#include "dsp_vector.h"

class VNACorrections {
public:
    static constexpr int kBlockSize = 0x3C000;
    static constexpr uint32_t kMagic = 0x87878787u;

    VNACorrections();
    ~VNACorrections();
    VNACorrections(const VNACorrections&) = delete;
    VNACorrections& operator=(const VNACorrections&) = delete;

    // Replaces the whole block; any other size than kBlockSize is ignored.
    void SetAdjustmentData(const std::vector<uint8_t>& data);
    void GetAdjustmentData(std::vector<uint8_t>& out) const;

    // Reference DAC setting; -32768 when the table is blank (sent as 0x8000).
    int GetTimebaseCorrection() const;
    int GetAttenForTargetLevel(int port, double freq, double targetDbm) const;
    float GetPowerLevelFromAtten(int port, double freq, int atten) const;
    float GetBestVVAFromAtten(int port, double freq, int atten) const;

private:
    float ReadFloat(int index) const;
    void WriteFloat(int index, float v);
    float LowBandPower(int port, int row, int atten) const;
    float HighBandMaxPower(int port, int row) const;

    DSP::Vector<unsigned char> m_block;
};
