// The emulator's step decoder against the library's word builder: the
// expectations come from the requested steps only, never from the builder's
// own arithmetic, so a wrong word shows up as a wrong decoded step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kv7100_config.h"
#include "step_decoder.h"
#include "vna_cal.h"

namespace {

using kvemu::StepDecoder;
using kvemu::StepRecord;

// The request for one step, and the only source of the expected values. It is filled by position
// in braces, so the field order matters to every table below: two int fields, then four flags,
// then blocks. A step with blocks 0 captures nothing and leaves no record in the step log.
struct Planned {
    double freq;
    int port;
    int atten;
    bool highGain, firstPoint, dodge, rfOn;
    int blocks;
};

// Feeds the packets of one KV7100Config straight into one StepDecoder. Both sides remember earlier
// packets: the builder leaves out what it takes as unchanged, and the decoder keeps what it was
// last told. A test that needs a clean history therefore makes a new Bench.
class Bench {
public:
    Bench()
    {
        // cfg holds a pointer to the neighbouring member, so it is set before the first packet is
        // built. A copied Bench would still point at the corr of the source object.
        cfg.corrections = &corr;
        Send(Init());
    }

    // Only builds the packet, without sending it. Tests also send it in the middle of a run, to
    // reset the instrument state while the builder goes on relying on what it sent before.
    std::vector<uint32_t> Init()
    {
        std::vector<uint32_t> w(128);
        w.resize(static_cast<size_t>(cfg.BuildInitPacket(w.data())));
        return w;
    }

    // Builds and sends one step; returns the packet length.
    int Step(const Planned& p)
    {
        // The buffer starts as ones, so a word that is counted in the returned length but not
        // written would reach the decoder as 1, not as a harmless-looking zero.
        std::vector<uint32_t> w(128, 1);
        // The builder takes blocks before the attenuation, unlike the order of the fields in
        // Planned.
        const int n = cfg.BuildCommandPacket(w.data(), p.freq, p.port, p.blocks, false, p.atten,
                                             p.highGain, p.firstPoint, p.dodge, p.rfOn);
        w.resize(static_cast<size_t>(n));
        Send(w);
        return n;
    }

    void Send(const std::vector<uint32_t>& words)
    {
        // The decoder gets single words and no packet limits, so whatever it knows about a step
        // must come from the words themselves and from the state they left behind.
        for (uint32_t x : words)
            dec.Word(x);
    }

    VNACorrections corr;
    KV7100Config cfg;
    StepDecoder dec;
};

// Joins the complaints into one text that tests can search for a phrase. A step without complaints
// gives an empty string.
std::string Problems(const StepRecord& r)
{
    std::string s;
    for (const auto& p : r.problems)
        s += p + "; ";
    return s;
}

// Where the LO VCO leaves 7.5..15 GHz although the VCO at the RF would not:
// next to a divider bound, on the side the LO offset moves it. Rows are
// (synthesizer frequency above, LO multiplication) of the LO path.
bool ExpectedVCOEdge(double freq, bool lowSide, bool dodge)
{
    // Rows run from high to low and the first one strictly below the frequency wins, so a
    // frequency exactly on a bound takes the next row. 3.75 GHz gets 4, not 2, and puts the VCO at
    // 15 GHz; a high-side LO then pushes it to 15.004 GHz. The 0.0 row catches whatever is left.
    static const std::pair<double, int> lowerBand[] = {
        {7.5e9, 1}, {3.75e9, 2}, {1.875e9, 4}, {942.5e6, 8}, {640e6, 12}, {474e6, 16},
        {320e6, 24}, {237e6, 32}, {160e6, 48}, {118.5e6, 64}, {80e6, 96}, {59.25e6, 128},
        {40e6, 192}, {0.0, 256},
    };
    // Three rows are enough: above 10 GHz the synthesizer runs at more than 2.5 GHz, which is over
    // the last bound.
    static const std::pair<double, int> upperBand[] = {{7.5e9, 1}, {3.75e9, 2}, {1.875e9, 4}};
    const bool above = freq > 10e9;
    const double fS = above ? freq / 4 : freq;
    // The synthesizer runs at a quarter of the output in the upper band, so the offset shrinks by
    // the same factor: 1 MHz at the output is 0.25 MHz here.
    const double d = (dodge ? 0.95e6 : 1e6) / (above ? 4 : 1);
    int m = 0;
    for (const auto& row : above ? std::vector<std::pair<double, int>>(std::begin(upperBand), std::end(upperBand))
                                 : std::vector<std::pair<double, int>>(std::begin(lowerBand), std::end(lowerBand))) {
        if (fS > row.first) {
            m = row.second;
            break;
        }
    }
    // The multiplication is picked at the RF and then applied to the shifted LO, which is how the
    // edge arises. Just above 59.25 MHz the factor is 128: 7.584 GHz at the RF is in range, but a
    // low-side LO 1 MHz down gives 7.456 GHz and counts as an edge. A high-side LO there gives
    // 7.712 GHz and does not.
    const double vco = (lowSide ? fS - d : fS + d) * m;
    return vco < 7.5e9 || vco > 15e9;
}

// Compares one decoded record with its request. The LO side is passed separately because it is a
// setting of the builder, not part of a step.
void ExpectDecoded(const StepRecord& r, const Planned& p, bool lowSide)
{
    // Callers run this over thousands of steps, so each failure message has to carry the step it
    // belongs to.
    SCOPED_TRACE(testing::Message() << "f=" << p.freq << " port=" << p.port << " gain=" << p.highGain
                                    << " dodge=" << p.dodge << " rf=" << p.rfOn << " low=" << lowSide
                                    << " first=" << p.firstPoint);
    EXPECT_TRUE(r.problems.empty()) << Problems(r);
    EXPECT_EQ(r.port, p.port);
    EXPECT_EQ(r.above, p.freq > 10e9);
    EXPECT_NEAR(r.rf, p.freq, 2.0);
    // The offset is LO minus RF, hence negative for a low-side LO: -1 MHz, or -0.95 MHz with
    // dodge.
    const double wantIF = (lowSide ? -1 : 1) * (p.dodge ? 0.95e6 : 1e6);
    EXPECT_NEAR(r.ifOffset, wantIF, 2.0);
    EXPECT_EQ(r.dodge, p.dodge);
    EXPECT_EQ(r.lowSideLO, lowSide);
    // RF off: attenuator code 31 below 10 GHz; above, the VVA at its 30 dB end.
    const double wantAtten = p.rfOn ? p.atten : (p.freq > 10e9 ? 30 : 31);
    EXPECT_NEAR(r.attenuation, wantAtten, 5e-4);  // one DAC step is 30 dB / 131072
    EXPECT_EQ(r.highGain, p.highGain);
    EXPECT_EQ(r.rfOn, p.rfOn);
    EXPECT_EQ(r.firstPoint, p.firstPoint);
    EXPECT_EQ(r.blocks, static_cast<uint32_t>(p.blocks));
    // Checked for equality, so an edge the decoder misses and an edge it reports without cause
    // both fail.
    EXPECT_EQ(r.vcoEdge, ExpectedVCOEdge(p.freq, lowSide, p.dodge));
    // The range checks apply only away from an edge, because at an edge the LO VCO is expected to
    // lie outside 7.5..15 GHz.
    if (!r.vcoEdge) {
        EXPECT_GE(r.sourceVCO, 7.5e9);
        EXPECT_LE(r.sourceVCO, 15e9);
        EXPECT_GE(r.loVCO, 7.5e9);
        EXPECT_LE(r.loVCO, 15e9);
    }
}

// Combines an even logarithmic sweep with points placed right on and beside the frequencies where
// the hardware settings change, which the sweep would almost surely step over.
std::vector<double> PropertyFrequencies()
{
    std::vector<double> f;
    // The exponent runs from 0 to 1 inclusive, so the points go from 40 MHz to 40 GHz, about 633
    // to a decade.
    for (int i = 0; i < 1900; ++i)
        f.push_back(40e6 * std::pow(1000.0, i / 1899.0));
    // Divider bounds of both tables, the core-settings and slow-device bounds,
    // in the lower band and (x4) in the upper band.
    const double bounds[] = {7.5e9, 3.75e9, 1.875e9, 1.4375e9, 942.5e6, 640e6, 474e6, 320e6,
                             237e6, 160e6, 118.5e6, 80e6, 59.25e6, 40e6 + 1, 3e9, 3.5e9, 4e9,
                             5e9, 6.25e9, 8e9, 2.5e9};
    for (double b : bounds) {
        // Only bounds above 2.5 GHz reach the upper band when multiplied by 4, as 7.5 GHz becomes
        // 30 GHz. For the lower ones the product is just one more lower-band point.
        for (double m : {1.0, 4.0}) {
            const double c = b * m;
            if (c < 40e6 || c > 40e9)
                continue;
            // One hertz to each side tells a strict comparison from a non-strict one at the bound.
            for (double d : {-1.0, 0.0, 1.0})
                f.push_back(c + d);
        }
    }
    // The LO offset next to the bounds where the LO leaves the VCO range.
    for (double b : {7.5e9, 3.75e9, 1.875e9})
        for (double d : {-1.5e6, -0.5e6, 0.5e6, 1.5e6})
            f.push_back(b + d);
    for (double x : {10e9, 10e9 + 1, 10e9 - 1, 40e9, 9.95e9, 10.05e9, 36e9, 36e9 + 1})
        f.push_back(x);
    // Sorting comes first because std::unique drops only neighbouring duplicates. There are some:
    // 10 GHz, for example, is both 4 times 2.5 GHz and an entry of the list above.
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    f.erase(std::remove_if(f.begin(), f.end(), [](double x) { return x < 40e6 || x > 40e9; }), f.end());
    return f;
}

void FillVCOTable(KV7100Config& c)
{
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < KV7100Config::kCBBEntries; ++k) {
            int core, cap, dac;
            GetVCOCoreSettings(7.505e9 + k * 10e6, core, cap, dac);
            // Adding t makes the three tables differ in the dac part. The sum has to stay below
            // 65536, or it would run into the cap bits.
            c.cbbTable[t][k] = static_cast<uint32_t>(core) << 24 | static_cast<uint32_t>(cap) << 16
                               | static_cast<uint32_t>(dac + t);
        }
    c.useCBBTable = true;
}

// Runs the whole frequency list through four set-ups, LO side times VCO table on or off, each with
// its own Bench so that no state carries over from one to the next.
TEST(StepDecoderProperty, EveryPlannedStepDecodesAsPlanned)
{
    const std::vector<double> freqs = PropertyFrequencies();
    ASSERT_GT(freqs.size(), 2000u);
    int edges = 0;
    for (int lowSide = 0; lowSide < 2; ++lowSide) {
        for (int table = 0; table < 2; ++table) {
            Bench b;
            if (table)
                FillVCOTable(b.cfg);
            b.cfg.ForceLowSideLO(lowSide != 0);
            // Makes the builder write the first step in full, with nothing left out on account of
            // settings made before the LO side was changed.
            b.cfg.ForgetSettings();
            std::vector<Planned> plan;
            for (size_t i = 0; i < freqs.size(); ++i) {
                // The options cycle with different periods so that they meet in many combinations.
                // At i = 5 the step uses port 1, attenuation 5, no dodge and RF off; dodge is on
                // for i = 0 and 1 and off for 2 to 5.
                Planned p{freqs[i], static_cast<int>(i % 2), static_cast<int>(i % 31), false,
                          i % 97 == 0, (i / 2) % 3 == 0, i % 11 != 5, 16 + static_cast<int>(i % 3)};
                plan.push_back(p);
                // The partner comes directly after its step at the same frequency, so it also
                // exercises packets in which the builder leaves out unchanged settings.
                p.highGain = true;  // the high-dynamic-range partner: same step, gain on
                p.firstPoint = false;
                plan.push_back(p);
            }
            for (const Planned& p : plan)
                EXPECT_LE(b.Step(p), KV7100Config::kMaxStepWords);
            // Must stop the test on a mismatch: the loop below pairs records and requests by
            // index. No step here has zero blocks, so each one has to leave a record.
            ASSERT_EQ(b.dec.Steps().size(), plan.size());
            for (size_t i = 0; i < plan.size(); ++i) {
                ExpectDecoded(b.dec.Steps()[i], plan[i], lowSide != 0);
                edges += b.dec.Steps()[i].vcoEdge;
            }
            // One broken set-up is reported in full, and the remaining ones are skipped instead of
            // repeating the same failures.
            if (HasFailure())
                return;
        }
    }
    // The known edge exists and is listed, not hidden.
    EXPECT_GT(edges, 0);
    // Writes the count, summed over the four set-ups, into the test report, where a change in the
    // number of edges can be seen even though the test passes.
    RecordProperty("VCOEdgeSteps", edges);
}

// Leaves the builder's memory alone between sweeps. Each sweep crosses from the lower to the upper
// band after 10 GHz, the next one falls back from 39 GHz to 1 GHz, and the port changes from sweep
// to sweep.
TEST(StepDecoderProperty, RepeatedSweepsDecodeTheSame)
{
    Bench b;
    const double freqs[] = {1e9, 5e9, 10e9, 12e9, 20e9, 39e9};
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (size_t i = 0; i < 6; ++i)
            b.Step({freqs[i], sweep % 2, 10, false, i == 0, false, true, 16});
    }
    ASSERT_EQ(b.dec.Steps().size(), 18u);
    // Index 7, for example, is sweep 1, frequency 1: 5 GHz on port 1, not a first point.
    for (size_t i = 0; i < 18; ++i)
        ExpectDecoded(b.dec.Steps()[i], {freqs[i % 6], static_cast<int>(i / 6) % 2, 10, false, i % 6 == 0, false, true, 16}, false);
}

// ------------------------------------------------------------ word memory

std::vector<Planned> Sequence()
{
    // Starts at 20 GHz on port 1, where several of the SendBefore histories end, so a builder that
    // still remembers them may leave words out. After that come gain partners, new frequencies, a
    // port change and a dodge step.
    return {
        {20e9, 1, 4, false, true, false, true, 16},
        {20e9, 1, 4, true, false, false, true, 16},
        {20.5e9, 1, 4, false, false, false, true, 16},
        {20.5e9, 1, 4, true, false, false, true, 16},
        {25e9, 0, 7, false, false, false, true, 16},
        {30e9, 1, 2, false, false, true, true, 16},
    };
}

// Packets the device may have sent before a plan: a sweep, a generator step
// (no capture), a read-back, a lower-band step, the start-up packet.
enum class Before { Nothing, UpperSweepEndingThere, Generator, Readback, LowerBand, StartUp, Mixed };

// Sends through the bench's own cfg, so builder and decoder both see the history. The cases differ
// in whether the two still agree at the end.
void SendBefore(Bench& b, Before what)
{
    std::vector<uint32_t> w(128);
    switch (what) {
    case Before::Nothing:
        break;
    case Before::UpperSweepEndingThere:
        b.Step({15e9, 1, 3, false, true, false, true, 16});
        b.Step({20e9, 1, 3, false, false, false, true, 16});
        break;
    // The last step has no blocks, so it moves the synthesizers to 35 GHz on the other port
    // without leaving a record.
    case Before::Generator:
        b.Step({20e9, 1, 3, false, false, false, true, 16});
        b.Step({35e9, 0, 0, false, false, false, true, 0});
        break;
    case Before::Readback:
        b.Step({20e9, 1, 3, false, false, false, true, 16});
        w.resize(static_cast<size_t>(b.cfg.BuildVCOReadbackPacket(w.data(), 2)));
        b.Send(w);
        break;
    case Before::LowerBand:
        b.Step({2e9, 0, 3, false, true, false, true, 16});
        // Returns to the upper band without a capture, so the plan starts right after a band
        // change that no record shows.
        b.Step({20e9, 1, 3, false, false, false, true, 0});
        break;
    case Before::StartUp:
        b.Step({20e9, 1, 3, false, false, false, true, 16});
        // The decoder goes back to its start-up state here, while the builder still remembers the
        // 20 GHz step.
        b.Send(b.Init());
        break;
    case Before::Mixed:
        b.Step({39e9, 0, 3, false, true, true, false, 16});
        b.Step({3e9, 1, 0, true, false, false, true, 0});
        b.Step({20e9, 1, 3, false, false, false, true, 16});
        w.resize(static_cast<size_t>(b.cfg.BuildVCOReadbackPacket(w.data(), 0)));
        b.Send(w);
        break;
    }
}

// Each history is followed by the plan once and then, on a new Bench, by the plan twice, with
// ForgetSettings before each run of it.
TEST(StepDecoderWordMemory, ForgetBeforeAPlanDecodesAfterAnyEarlierPacket)
{
    for (Before what : {Before::Nothing, Before::UpperSweepEndingThere, Before::Generator,
                        Before::Readback, Before::LowerBand, Before::StartUp, Before::Mixed}) {
        SCOPED_TRACE(static_cast<int>(what));
        for (int repeat = 0; repeat < 2; ++repeat) {
            Bench b;
            SendBefore(b, what);
            // The number of records left by the history varies, as steps without blocks leave
            // none: two after the upper sweep, one after the generator case. Only records from
            // here on belong to the plan.
            const size_t first = b.dec.Steps().size();
            for (int r = 0; r <= repeat; ++r) {
                b.cfg.ForgetSettings();
                for (const Planned& p : Sequence())
                    b.Step(p);
            }
            const auto& steps = b.dec.Steps();
            ASSERT_EQ(steps.size(), first + Sequence().size() * static_cast<size_t>(repeat + 1));
            // The modulo maps the second run back to the plan: with first = 1, record 7 is step 0
            // again.
            for (size_t i = first; i < steps.size(); ++i)
                ExpectDecoded(steps[i], Sequence()[(i - first) % Sequence().size()], false);
        }
    }
}

TEST(StepDecoderWordMemory, WithoutForgetTheStaleStateIsCaught)
{
    // The same plan built without forgetting, after packets that left the
    // instrument elsewhere: each case must show in the step log.
    for (Before what : {Before::UpperSweepEndingThere, Before::Generator, Before::StartUp}) {
        SCOPED_TRACE(static_cast<int>(what));
        Bench b;
        SendBefore(b, what);
        const size_t first = b.dec.Steps().size();
        for (const Planned& p : Sequence())
            b.Step(p);
        const auto& steps = b.dec.Steps();
        ASSERT_EQ(steps.size(), first + Sequence().size());
        bool caught = false;
        const std::vector<Planned> seq = Sequence();
        for (size_t i = first; i < steps.size(); ++i) {
            const Planned& p = seq[i - first];
            // A single sign in any of the six steps is enough, because a later step that programs
            // new settings may decode correctly again.
            caught = caught || !steps[i].problems.empty() || std::fabs(steps[i].rf - p.freq) > 2.0
                     || steps[i].firstPoint != p.firstPoint;
        }
        // The upper sweep ending on the plan's first step is the one the
        // builder's own rule covers: repeating the same state is harmless.
        if (what == Before::UpperSweepEndingThere)
            EXPECT_FALSE(caught);
        else
            EXPECT_TRUE(caught);
    }
}

TEST(StepDecoderWordMemory, GeneratorBetweenPlansLeavesWrongFrequencies)
{
    Bench b;
    b.Step({20e9, 1, 3, false, true, false, true, 16});
    b.Step({35e9, 0, 0, false, false, false, true, 0});  // a CW step, no capture
    b.Step({20e9, 1, 3, false, false, false, true, 16});  // "unchanged": no synthesizer words
    // The port-2 source still holds 20 GHz but was powered down for the CW
    // step, and the LO still holds 35 GHz.
    const StepRecord& r = b.dec.Steps().back();
    // The decoder's texts count ports from 1, so port 1 of the request is "port-2" here.
    EXPECT_NE(Problems(r).find("port-2 source synthesizer is powered down"), std::string::npos) << Problems(r);
    // The LO was left 1 MHz above the CW frequency. Against a 20 GHz source that makes an offset
    // of 15.001 GHz where 1 MHz is wanted, hence the second complaint.
    EXPECT_NEAR(r.lo, 35e9 + 1e6, 2.0);
    EXPECT_NE(Problems(r).find("IF offset"), std::string::npos) << Problems(r);
}

// Four separate faults, each on its own Bench, and each has to be named by its own phrase, not
// merely noticed.
TEST(StepDecoderStrict, StaleAndMissingStateIsNamed)
{
    {
        // The instrument was reset behind the library's back: the next
        // "unchanged" step captures with synthesizers nobody programmed.
        Bench b;
        b.Step({5e9, 0, 3, false, true, false, true, 16});
        b.Send(b.Init());
        b.Step({5e9, 0, 3, true, false, false, true, 16});
        const StepRecord& r = b.dec.Steps().back();
        ASSERT_FALSE(r.problems.empty());
        EXPECT_NE(Problems(r).find("not programmed since start-up"), std::string::npos) << Problems(r);
    }
    {
        // An upper-band step whose "2004" words went missing.
        Bench b;
        std::vector<uint32_t> w(128);
        w.resize(static_cast<size_t>(b.cfg.BuildCommandPacket(w.data(), 20e9, 0, 16, false, 3, false,
                                                              false, false, true)));
        // Drops the words with top byte 0x17 and keeps the order of the rest. As this is the first
        // step after start-up, no earlier packet can have supplied the missing registers.
        w.erase(std::remove_if(w.begin(), w.end(), [](uint32_t x) { return (x >> 24) == 0x17; }), w.end());
        b.Send(w);
        const StepRecord& r = b.dec.Steps().back();
        EXPECT_NE(Problems(r).find("\"2004\" A register 0x2B is unknown, wanted 0xEF"), std::string::npos)
            << Problems(r);
        EXPECT_EQ(Problems(r).find("\"2004\" B"), std::string::npos) << Problems(r);
    }
    {
        // Lower band after upper band without the "2001" power-down.
        Bench b;
        b.Step({20e9, 0, 3, false, true, false, true, 16});
        std::vector<uint32_t> w(128);
        w.resize(static_cast<size_t>(b.cfg.BuildCommandPacket(w.data(), 25e9, 0, 0, false, 3, false,
                                                              false, false, true)));
        b.Send(w);
        // Without this the builder could leave words out by itself. Now the step is written in
        // full, and the words removed below are the ones under test.
        b.cfg.ForgetSettings();
        // Brings the buffer back to 128 words, since the resize above cut it to the length of the
        // previous packet.
        w.assign(128, 0);
        w.resize(static_cast<size_t>(b.cfg.BuildCommandPacket(w.data(), 2e9, 0, 16, false, 3, false,
                                                              false, false, true)));
        w.erase(std::remove_if(w.begin(), w.end(), [](uint32_t x) { return (x >> 24) == 0x16 || (x >> 24) == 0x26; }),
                w.end());
        b.Send(w);
        EXPECT_NE(Problems(b.dec.Steps().back()).find("not powered down"), std::string::npos);
    }
    {
        // A corrupted LO numerator: the IF offset is off.
        Bench b;
        std::vector<uint32_t> w(128);
        w.resize(static_cast<size_t>(b.cfg.BuildCommandPacket(w.data(), 3e9, 1, 16, false, 3, false,
                                                              false, false, true)));
        // Flips one bit in the low half and leaves the upper half, by which the word is found, as
        // it was. If no word matched, the packet would stay correct and the expectation below
        // would fail.
        for (uint32_t& x : w)
            if ((x >> 16) == 0x102B)
                x ^= 0x100;
        b.Send(w);
        EXPECT_NE(Problems(b.dec.Steps().back()).find("IF offset"), std::string::npos);
    }
}

} // namespace

// ------------------------------------------------- through the emulator

#include <dlfcn.h>
#include <libusb.h>

#include "kvemu.h"
#include "kvemu_client.h"
#include "usb_helpers.h"

namespace {

// Sends the same kind of packets over libusb and reads the decoded steps back through the
// emulator's C functions. SetUp does not send the start-up packet; a test that needs it does so
// itself.
class StepLog : public kvemu::EmulatorTest
{
protected:
    void SetUp() override
    {
        kvemu::EmulatorTest::SetUp();
        // A fatal failure in the base SetUp ends only that function, so it has to be checked
        // before going on.
        if (HasFatalFailure())
            return;
        // The functions are looked up at run time among the libraries already loaded. Each pointer
        // is null if its name is not found, which the assertion below turns into a clear failure.
        count = reinterpret_cast<decltype(count)>(dlsym(RTLD_DEFAULT, "kvemu_step_count"));
        get = reinterpret_cast<decltype(get)>(dlsym(RTLD_DEFAULT, "kvemu_step_get"));
        problems = reinterpret_cast<decltype(problems)>(dlsym(RTLD_DEFAULT, "kvemu_step_problems"));
        ASSERT_TRUE(count && get && problems);
        ASSERT_EQ(libusb_init(nullptr), 0);
        libusb_device** list = nullptr;
        ASSERT_GE(libusb_get_device_list(nullptr, &list), 1);
        ASSERT_EQ(libusb_open(list[0], &h), 0);
        // An open handle keeps its own reference to the device, so the list and its references can
        // be released here.
        libusb_free_device_list(list, 1);
        ASSERT_EQ(libusb_claim_interface(h, 0), 0);
        cfg.corrections = &corr;
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp failed, and then h may still be null.
        if (h) {
            libusb_release_interface(h, 0);
            libusb_close(h);
        }
        kvemu::EmulatorTest::TearDown();
    }

    // The assertion ends only this helper. A failure is recorded, but the calling test goes on.
    void SendWords(const std::vector<uint32_t>& w) { ASSERT_EQ(emutest::Send(h, w), LIBUSB_TRANSFER_COMPLETED); }

    // One step; its data blocks are read back so nothing stays queued.
    void SendStep(const Planned& p)
    {
        std::vector<uint32_t> w(128);
        w.resize(static_cast<size_t>(cfg.BuildCommandPacket(w.data(), p.freq, p.port, p.blocks, false, p.atten,
                                                            p.highGain, p.firstPoint, p.dodge, p.rfOn)));
        // Each block is 512 bytes, so two blocks need 1024. A step without blocks still gets a
        // buffer of one block, but that transfer is never submitted.
        emutest::Transfer in(h, 0x81, 512 * (p.blocks > 0 ? p.blocks : 1), 2000);
        if (p.blocks > 0) {
            // The read is queued before the command goes out, so it is already waiting when the
            // data arrives.
            ASSERT_EQ(in.Submit(), 0);
        }
        SendWords(w);
        if (p.blocks > 0) {
            ASSERT_TRUE(emutest::WaitFor(in.done));
        }
    }

    std::string ProblemText(long index)
    {
        std::string s(4096, '\0');
        const int n = problems(0, index, s.data(), static_cast<int>(s.size()));
        // A negative result gives an empty text. The upper limit of 4095 keeps the string inside
        // the buffer if the reported length is larger.
        s.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), s.size() - 1));
        return s;
    }

    // The first argument picks the device: the tests use 0, and 1 yields -1 because only one is
    // present.
    long (*count)(int) = nullptr;
    int (*get)(int, long, kvemu_step*) = nullptr;
    int (*problems)(int, long, char*, int) = nullptr;
    libusb_device_handle* h = nullptr;
    VNACorrections corr;
    KV7100Config cfg;
};

TEST_F(StepLog, StepsSentOverUsbAreLoggedAsDecoded)
{
    std::vector<uint32_t> init(128);
    init.resize(static_cast<size_t>(cfg.BuildInitPacket(init.data())));
    SendWords(init);
    // RF stays on in every row, so the logged attenuation can be compared directly with the
    // request.
    const Planned plan[] = {
        {2e9, 0, 6, false, true, false, true, 2},
        {2e9, 0, 6, true, false, false, true, 2},
        {18e9, 1, 12, false, false, true, true, 1},
    };
    for (const Planned& p : plan)
        SendStep(p);
    // The start-up packet must not count as a step, and the loop below relies on exactly three
    // records.
    ASSERT_EQ(count(0), 3);
    for (long i = 0; i < 3; ++i) {
        kvemu_step s;
        ASSERT_EQ(get(0, i, &s), 0);
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.port, plan[i].port);
        EXPECT_NEAR(s.rf, plan[i].freq, 2.0);
        EXPECT_NEAR(s.if_offset, plan[i].dodge ? 0.95e6 : 1e6, 2.0);
        EXPECT_NEAR(s.attenuation, plan[i].atten, 5e-4);
        EXPECT_EQ(s.high_gain, plan[i].highGain);
        EXPECT_EQ(s.first_point, plan[i].firstPoint);
        EXPECT_EQ(s.above, plan[i].freq > 10e9);
        EXPECT_EQ(s.blocks, static_cast<unsigned>(plan[i].blocks));
        EXPECT_EQ(s.problems, 0) << ProblemText(i);
    }
    kvemu_step s;
    // Index 3 is one past the last record, and device 1 does not exist; both must give -1.
    EXPECT_EQ(get(0, 3, &s), -1);
    EXPECT_EQ(get(1, 0, &s), -1);
    EXPECT_EQ(count(1), -1);
}

TEST_F(StepLog, AStaleStepIsAStrictModeViolation)
{
    std::vector<uint32_t> init(128);
    init.resize(static_cast<size_t>(cfg.BuildInitPacket(init.data())));
    SendWords(init);
    SendStep({20e9, 1, 3, false, true, false, true, 1});
    SendStep({35e9, 0, 0, false, false, false, true, 0});  // CW step, no capture
    SendStep({20e9, 1, 3, false, false, false, true, 1});  // builder: "unchanged"
    kvemu_step s;
    // Three steps were sent, but the CW step left no record, so the stale one has index 1. The
    // same number appears in the violation text.
    ASSERT_EQ(get(0, 1, &s), 0);
    EXPECT_GT(s.problems, 0);
    EXPECT_NE(ProblemText(1).find("powered down"), std::string::npos) << ProblemText(1);
    const std::string v = kvemu::Violations();
    EXPECT_NE(v.find("step 1: port-2 source synthesizer is powered down"), std::string::npos) << v;
    // The violation was provoked on purpose, so the count is cleared, after its text has been read
    // and before TearDown.
    emu->set(-1, "violations", 0);
}

TEST_F(StepLog, RawCapturesBeforeAnyStepAreNotViolations)
{
    emutest::Transfer in(h, 0x81, 512, 2000);
    ASSERT_EQ(in.Submit(), 0);
    // Sent without a start-up packet or any step before it. The capture is still logged with its
    // problem, yet unlike the test above nothing has to be cleared at the end.
    SendWords({0x08000001});
    ASSERT_TRUE(emutest::WaitFor(in.done));
    EXPECT_EQ(count(0), 1);
    EXPECT_NE(ProblemText(0).find("no receiver word"), std::string::npos) << ProblemText(0);
}

} // namespace
