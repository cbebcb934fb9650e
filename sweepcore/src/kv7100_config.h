#pragma once
// Command words of the KV7100: one measurement step (frequency, source port,
// attenuation, switches) becomes the words for the synthesizers, the
// upper-band multiplier devices, the VVA DACs, the path switches and the
// receiver; plus the fixed start-up, status, timebase, idle, fan, set-point
// and read-back packets. Every packet fits one 128-word command.
#include <array>
#include <cstdint>

class VNACorrections;

// Register words (register << 16 | value) sent to every synthesizer at start-up.
extern const uint32_t LMXConfigTable[20];

int BitReverse(int value);
float GetRoughAttenSettingFromFreq(double f);
void InitDefaultRGL(uint8_t* table);
void InitDefaultRGH(float* table);
int GetCHDIV(int ratio);
void GetVCOCoreSettings(double fVCO, int& core, int& capStart, int& dacStart);

class KV7100Config {
public:
    static constexpr int kRGLBins = 100;
    static constexpr int kRGHBins = 301;
    static constexpr int kCBBEntries = 750;
    static constexpr int kSynthBlockWords = 26;
    static constexpr int kMaxStepWords = 101;

    KV7100Config();
    ~KV7100Config();
    KV7100Config(const KV7100Config&) = delete;
    KV7100Config& operator=(const KV7100Config&) = delete;

    // Adjustment data of the owning device; may stay null (defaults apply).
    VNACorrections* corrections = nullptr;
    // Per-unit VCO table: 0 LO, 1 port-1 source, 2 port-2 source.
    bool useCBBTable = false;
    std::array<std::array<uint32_t, kCBBEntries>, 3> cbbTable{};
    // Source output-power code per 100 MHz bin, and the rough-gain VVA
    // setting per 100 MHz above 10 GHz, one table per port.
    std::array<uint8_t, kRGLBins> roughGainLow[2];
    std::array<float, kRGHBins> roughGainHigh[2];
    bool solrModel = false;
    double temperature = 40.0;

    // Inputs of the step being built.
    double stepFreq = 12.9e9;
    int stepPort = 0;
    int captureBlocks = 16;

    // Results of CalcVCOSettings.
    double sourceVCOFreq = 0.0;
    double loVCOFreq = 0.0;
    int sourceDivider = 1;
    int loDivider = 1;
    bool loDoubled = false;
    bool aboveBand = false;

    bool vvaOverride = false;
    float vvaOverrideValue = 0.0f;
    bool forceLowSideLO = false;

    void SetVVAOverride(bool on, double value);
    void ForceLowSideLO(bool on);
    void ForgetSettings();

    int BuildCommandPacket(uint32_t* out, double freq, int port, int blocks, bool auxRequest,
                           int atten, bool highGain, bool firstPoint, bool spurDodge,
                           bool rfEnabled);

    // Synthesizer programming.
    void CalcVCOSettings(double f, bool above, bool dodge);
    int GenerateVCOSettings(uint32_t* out);
    int GenerateVCOSettingsCBB(uint32_t* out);
    int GetVCOCBBFromTable(int table, double fVCO, int& core, int& cap, int& bias);
    int GetVCOPowerSetting(bool port2, double f);

    // Upper-band multiplier chain; words only for what changed.
    int SmartGenerate2001Settings(uint32_t* out, double f, bool enable, int port);
    int SmartGenerate2004Settings(uint32_t* out, double f, bool enable);
    int Generate5960Settings(uint32_t* out, bool, bool);

    int SetVVARoughGain(uint32_t* out, double freq);
    int SetVVA(uint32_t* out, float port1Setting, float port2Setting, double freq);
    float Atten2VVA(int port, double freq, int atten);

    int BuildInitPacket(uint32_t* out);
    int BuildAuxRequest(uint32_t* out);
    int BuildTimebasePacket(uint32_t* out, bool external, uint16_t dac);
    int BuildIdlePacket(uint32_t* out, bool active);
    int WriteTemperatureSetpoint(uint32_t* out, float degC);
    int WriteFanSpeed(uint32_t* out, float percent);
    int BuildVCOReadbackPacket(uint32_t* out, int synth);

private:
    // Remembered device state; all bits set means unknown, and an unknown
    // flag counts as set.
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    uint32_t m_last2001Reg47 = kUnknown;
    uint32_t m_last2001Reg48 = kUnknown;
    uint8_t m_active2001[2] = {0xFF, 0xFF};
    uint32_t m_last2004Reg2B = kUnknown;
    uint8_t m_startup2004Values = 0xFF;
    uint32_t m_last2004Reg2E = kUnknown;
    uint32_t m_last2004Reg2F = kUnknown;
    int m_lastPort = -1;
    double m_lastFreq = 0.0;

    int SynthBlock(uint32_t* out, bool cbb);
    void PathWords(uint32_t& port1Word, uint32_t& port2Word, int sourcePort, int effAtten,
                   bool highGain, bool rfEnabled) const;
};
