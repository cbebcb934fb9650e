#pragma once
// Reads the instrument's register words back into what the hardware would
// do at each capture: which port drives, the RF and LO frequencies, the IF
// offset, attenuation, receive gain and RF state. It keeps its own register
// files for the three synthesizers, the "2001" and "2004" devices, the VVA
// DACs and the path switches, because a packet leaves out words whose value
// has not changed. Every capture becomes a StepRecord; anything the hardware
// would not do as intended (a stale register, a synthesizer never programmed,
// an IF offset that is not one of the planned ones) goes into its problems.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kvemu {

struct StepRecord {
    long index = 0;              // capture number since reset, from 0
    int port = -1;               // source port: 0 port 1, 1 port 2, -1 not decodable
    bool above = false;          // upper band (x4 multiplier chain)
    double rf = 0.0;             // Hz at the test port
    double lo = 0.0;             // Hz at the mixers
    double ifOffset = 0.0;       // lo - rf
    double sourceVCO = 0.0;
    double loVCO = 0.0;
    double attenuation = 0.0;    // dB; 31 when the lower-band attenuator is off
    bool highGain = false;
    bool rfOn = false;
    bool dodge = false;          // IF offset 0.95 MHz
    bool lowSideLO = false;      // LO below RF
    bool firstPoint = false;
    // Bit 13 differs between the port-1 and port-2 path words: the switch
    // path of unknown-thru (SOLR) calibration.
    bool solrPath = false;
    uint32_t blocks = 0;
    // The LO VCO lies outside 7.5..15 GHz only because of the IF offset (at
    // the RF itself it would be inside): the divider tables put it there next
    // to some divider bounds. Reported apart from real problems.
    bool vcoEdge = false;
    std::vector<std::string> problems;
};

class StepDecoder {
public:
    static constexpr double kVCOMin = 7.5e9;
    static constexpr double kVCOMax = 15e9;
    static constexpr double kIFTolerance = 5.0;

    StepDecoder();

    // Power-on state: nothing programmed, the slow devices unknown.
    void Reset();
    // One word of a command as the instrument executes it (not the data words
    // that follow a flash-page or FPGA-block header). Returns true when the
    // word was a capture and a step was logged.
    bool Word(uint32_t word);

    // The step of the last capture (also when the log keeps none).
    const StepRecord& Last() const { return m_last; }
    // True once a receiver word arrived since reset: from then on the
    // instrument is taking measurement steps, and a capture before it is a
    // raw capture (transport tests) whose problems mean nothing.
    bool ReceiverSeen() const { return m_receiverKnown; }

    const std::deque<StepRecord>& Steps() const { return m_steps; }
    long StepCount() const { return m_stepCount; }
    void ClearSteps() { m_steps.clear(); }
    // Older steps are dropped beyond this many (0: keep none).
    void SetLogLimit(long limit) { m_logLimit = limit; }

    // Attenuation in dB that a VVA setting v (0..1) realises: the emulated
    // VVA is linear over 30 dB.
    static double LevelModel(double v) { return 30.0 * v; }
    // Source and LO output frequency of one synthesizer (0 LO, 1 port-1
    // source, 2 port-2 source) from its latched registers; false when the
    // registers needed are unknown.
    bool SynthOutput(int synth, double& vco, double& out) const;

private:
    struct Synth {
        uint16_t reg[128];
        bool known[128];
        // Values in force: taken over when R0 is written without power-down.
        bool latched = false;
        uint16_t n = 0, num42 = 0, num43 = 0, den38 = 0, den39 = 0, r45 = 0, r75 = 0;
        bool poweredDown = false;
        bool programmed = false;  // a step block locked it since start-up
    };
    struct Device8 {  // "2001" and "2004": 8-bit registers
        uint8_t reg[256];
        bool known[256];
        bool poweredDown = false;
    };

    void WriteSynth(int s, uint32_t reg, uint16_t value);
    void Capture(uint32_t blocks);
    void Check2004(bool above, double fS, StepRecord& r) const;
    void Check2001(bool above, double fS, int port, StepRecord& r) const;

    Synth m_synth[3];
    Device8 m_dev2001[2];  // opcode 0x16, 0x26
    Device8 m_dev2004[2];  // opcode 0x17, 0x18
    uint16_t m_vva[2][4];  // per port: level pair, rough-gain pair
    bool m_vvaKnown[2][4];
    uint32_t m_path[2];
    bool m_pathKnown[2];
    uint32_t m_receiver = 0;
    bool m_receiverKnown = false;
    uint32_t m_settle = 0;
    bool m_settleKnown = false;

    StepRecord m_last;
    std::deque<StepRecord> m_steps;
    long m_stepCount = 0;
    long m_logLimit = 100000;
};

} // namespace kvemu
