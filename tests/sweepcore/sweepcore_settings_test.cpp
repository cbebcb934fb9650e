// Every setter and getter of the sweep and IF settings through the exports:
// statuses, clamping, refusals that store nothing.
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "sweep_support.h"

namespace {

using sweeptest::DeviceTest;

// NaN compares false with any number, so a range check made of "less than" and "greater than"
// tests alone would let it through. The NaN cases below expect a refusal, not a clamp.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A snapshot of the settings that Read can fetch. Level, RF, HDR, SOLR, spur dodge, IF and data
// type settings have no field here, so their cases check the status and that these fields did not
// move.
struct Stored
{
    double start, stop;
    int points;
    double ifbw;
    int atten;
    int linear;
    int port1, port2;
};

// Value-initialises the snapshot and then calls the six getters. A getter that fails is reported
// by its EXPECT and the reading goes on, so a field it did not write stays zero and shows up in
// the comparison as well.
Stored Read(int h)
{
    Stored s{};
    EXPECT_EQ(vnaSweepGetStartStop(h, &s.start, &s.stop), vnaNoError);
    EXPECT_EQ(vnaSweepGetPoints(h, &s.points), vnaNoError);
    EXPECT_EQ(vnaSweepGetIFBandwidth(h, &s.ifbw), vnaNoError);
    EXPECT_EQ(vnaSweepGetAtten(h, &s.atten), vnaNoError);
    EXPECT_EQ(vnaSweepGetFreqLinear(h, &s.linear), vnaNoError);
    EXPECT_EQ(vnaSweepGetPorts(h, &s.port1, &s.port2), vnaNoError);
    return s;
}

// Compares the doubles exactly, with no tolerance: an accepted value has to come back unchanged
// and a clamped one has to equal its limit. A new field in Stored must be added here too, or the
// table will not notice when it changes.
bool operator==(const Stored& a, const Stored& b)
{
    return a.start == b.start && a.stop == b.stop && a.points == b.points && a.ifbw == b.ifbw && a.atten == b.atten
           && a.linear == b.linear && a.port1 == b.port1 && a.port2 == b.port2;
}

// GoogleTest finds this operator through the type's namespace and prints both snapshots when they
// differ. The two ports are printed without a separator, so "ports 10" means port1 = 1 and port2 =
// 0.
std::ostream& operator<<(std::ostream& o, const Stored& s)
{
    return o << "{" << s.start << ".." << s.stop << ", " << s.points << " points, IFBW " << s.ifbw << ", "
              << s.atten << " dB, linear " << s.linear << ", ports " << s.port1 << s.port2 << "}";
}

// One handle goes through the whole table, so the cases build on each other. A refused call is
// expected to leave what the accepted calls before it stored, and moving or removing a row changes
// what the later rows are compared with.
TEST_F(DeviceTest, SettersStoreClampOrRefuse)
{
    const int h = Open();
    const Stored defaults = Read(h);
    // Taken before the first setter call: the full 40 MHz to 40 GHz band, 1601 points, 100 kHz IF
    // bandwidth, no attenuation, the linear grid and 1 for both ports.
    EXPECT_EQ(defaults, (Stored{40e6, 40e9, 1601, 100000.0, 0, 1, 1, 1}));

    struct Case
    {
        const char* what;
        std::function<VNAStatusCode(int)> call;
        VNAStatusCode status;
        // An empty function means the call must store nothing. An accepted setting that has no
        // field in Stored uses a lambda with an empty body instead, which leaves the expected
        // values alone but marks the row as accepted.
        std::function<void(Stored&)> change; // on the stored settings; none when refused
    };
    // Start is raised to 40 MHz and stop lowered to 40 GHz before their order is judged. 41..45
    // GHz becomes 41..40 and is refused, and 1..2 MHz becomes 40..2 and is refused too. Centre 1
    // GHz with span 2 GHz means 0..2 GHz, stored as 40 MHz..2 GHz. Attenuation is limited to 0..30
    // with a status of no error, unlike points and IF bandwidth, which report the clamp. Ports
    // turn nonzero values into 1, so 5, 0 is stored as 1, 0. The last row leaves data type 9
    // behind for the vnaReconfigure check at the end.
    const std::vector<Case> cases = {
        {"start/stop in band", [](int x) { return vnaSweepSetStartStop(x, 1e9, 3e9); }, vnaNoError,
         [](Stored& s) { s.start = 1e9, s.stop = 3e9; }},
        {"start/stop clamped", [](int x) { return vnaSweepSetStartStop(x, 10e6, 50e9); }, vnaValueClamped,
         [](Stored& s) { s.start = 40e6, s.stop = 40e9; }},
        {"start > stop", [](int x) { return vnaSweepSetStartStop(x, 2e9, 1e9); }, vnaParameterOutOfRange, nullptr},
        {"start > stop after clamping", [](int x) { return vnaSweepSetStartStop(x, 41e9, 45e9); },
         vnaParameterOutOfRange, nullptr},
        {"start/stop below band", [](int x) { return vnaSweepSetStartStop(x, 1e6, 2e6); }, vnaParameterOutOfRange,
         nullptr},
        {"start equals stop", [](int x) { return vnaSweepSetStartStop(x, 5e9, 5e9); }, vnaNoError,
         [](Stored& s) { s.start = s.stop = 5e9; }},
        {"start NaN", [](int x) { return vnaSweepSetStartStop(x, kNaN, 1e9); }, vnaParameterOutOfRange, nullptr},
        {"stop infinite", [](int x) { return vnaSweepSetStartStop(x, 1e9, kInf); }, vnaParameterOutOfRange, nullptr},
        {"start minus infinity", [](int x) { return vnaSweepSetStartStop(x, -kInf, 1e9); }, vnaParameterOutOfRange,
         nullptr},
        {"centre/span clamped", [](int x) { return vnaSweepSetCenterSpan(x, 1e9, 2e9); }, vnaValueClamped,
         [](Stored& s) { s.start = 40e6, s.stop = 2e9; }},
        {"centre/span negative span", [](int x) { return vnaSweepSetCenterSpan(x, 1e9, -1e6); },
         vnaParameterOutOfRange, nullptr},
        {"centre NaN", [](int x) { return vnaSweepSetCenterSpan(x, kNaN, 1e6); }, vnaParameterOutOfRange, nullptr},
        {"points 0", [](int x) { return vnaSweepSetPoints(x, 0); }, vnaValueClamped, [](Stored& s) { s.points = 1; }},
        {"points 64001", [](int x) { return vnaSweepSetPoints(x, 64001); }, vnaNoError,
         [](Stored& s) { s.points = 64001; }},
        {"points 64002", [](int x) { return vnaSweepSetPoints(x, 64002); }, vnaValueClamped,
         [](Stored& s) { s.points = 64001; }},
        {"points negative", [](int x) { return vnaSweepSetPoints(x, -20); }, vnaValueClamped,
         [](Stored& s) { s.points = 1; }},
        {"IF bandwidth 1 kHz", [](int x) { return vnaSweepSetIFBandwidth(x, 1000); }, vnaNoError,
         [](Stored& s) { s.ifbw = 1000; }},
        {"IF bandwidth 5 Hz", [](int x) { return vnaSweepSetIFBandwidth(x, 5); }, vnaValueClamped,
         [](Stored& s) { s.ifbw = 10; }},
        {"IF bandwidth 1 MHz", [](int x) { return vnaSweepSetIFBandwidth(x, 1e6); }, vnaValueClamped,
         [](Stored& s) { s.ifbw = 100000; }},
        {"IF bandwidth NaN", [](int x) { return vnaSweepSetIFBandwidth(x, kNaN); }, vnaParameterOutOfRange, nullptr},
        {"IF bandwidth infinite", [](int x) { return vnaSweepSetIFBandwidth(x, kInf); }, vnaParameterOutOfRange,
         nullptr},
        {"attenuation 12", [](int x) { return vnaSweepSetAtten(x, 12); }, vnaNoError, [](Stored& s) { s.atten = 12; }},
        {"attenuation 45: clamped, status 0", [](int x) { return vnaSweepSetAtten(x, 45); }, vnaNoError,
         [](Stored& s) { s.atten = 30; }},
        {"attenuation -3", [](int x) { return vnaSweepSetAtten(x, -3); }, vnaNoError, [](Stored& s) { s.atten = 0; }},
        {"level in range", [](int x) { return vnaSweepSetLevel(x, -10.0); }, vnaNoError, [](Stored&) {}},
        {"level -50", [](int x) { return vnaSweepSetLevel(x, -50.0); }, vnaValueClamped, [](Stored&) {}},
        {"level NaN", [](int x) { return vnaSweepSetLevel(x, kNaN); }, vnaParameterOutOfRange, nullptr},
        {"list grid", [](int x) { return vnaSweepSetFreqLinear(x, 0); }, vnaNoError, [](Stored& s) { s.linear = 0; }},
        {"linear grid", [](int x) { return vnaSweepSetFreqLinear(x, 1); }, vnaNoError,
         [](Stored& s) { s.linear = 1; }},
        {"grid 2", [](int x) { return vnaSweepSetFreqLinear(x, 2); }, vnaParameterOutOfRange, nullptr},
        {"ports 5, 0", [](int x) { return vnaSweepSetPorts(x, 5, 0); }, vnaNoError,
         [](Stored& s) { s.port1 = 1, s.port2 = 0; }},
        {"ports 0, -1", [](int x) { return vnaSweepSetPorts(x, 0, -1); }, vnaNoError,
         [](Stored& s) { s.port1 = 0, s.port2 = 1; }},
        {"RF 2", [](int x) { return vnaSweepSetRFEnabled(x, 2); }, vnaParameterOutOfRange, nullptr},
        {"RF off", [](int x) { return vnaSweepSetRFEnabled(x, 0); }, vnaNoError, [](Stored&) {}},
        {"HDR 1, 2", [](int x) { return vnaSweepSetHDR(x, 1, 2); }, vnaParameterOutOfRange, nullptr},
        {"HDR -1, 0", [](int x) { return vnaSweepSetHDR(x, -1, 0); }, vnaParameterOutOfRange, nullptr},
        {"HDR 0, 1", [](int x) { return vnaSweepSetHDR(x, 0, 1); }, vnaNoError, [](Stored&) {}},
        {"SOLR model -1", [](int x) { return vnaSweepSetSOLRModel(x, -1); }, vnaParameterOutOfRange, nullptr},
        {"SOLR model on", [](int x) { return vnaSweepSetSOLRModel(x, 1); }, vnaNoError, [](Stored&) {}},
        {"spur dodge 3", [](int x) { return vnaForceSpurDodge(x, 3); }, vnaParameterOutOfRange, nullptr},
        {"spur dodge on", [](int x) { return vnaForceSpurDodge(x, 1); }, vnaNoError, [](Stored&) {}},
        {"IF samples 262144", [](int x) { return vnaIFSetSampleCount(x, 262144); }, vnaNoError, [](Stored&) {}},
        {"IF samples 262145", [](int x) { return vnaIFSetSampleCount(x, 262145); }, vnaParameterOutOfRange, nullptr},
        {"IF samples 0", [](int x) { return vnaIFSetSampleCount(x, 0); }, vnaParameterOutOfRange, nullptr},
        {"IF channel 3", [](int x) { return vnaIFSetChannel(x, 3); }, vnaNoError, [](Stored&) {}},
        {"IF channel 4", [](int x) { return vnaIFSetChannel(x, 4); }, vnaParameterOutOfRange, nullptr},
        {"IF channel -1", [](int x) { return vnaIFSetChannel(x, -1); }, vnaParameterOutOfRange, nullptr},
        {"IF port 7 means no source", [](int x) { return vnaIFSetPortState(x, 7); }, vnaNoError, [](Stored&) {}},
        {"data type 9 is stored", [](int x) { return vnaSetDataType(x, 9); }, vnaNoError, [](Stored&) {}},
    };

    // Starts from what the device reports and not from the literal defaults, so a wrong default
    // fails once above and does not repeat in each row.
    Stored expected = Read(h);
    for (const Case& c : cases) {
        // Puts the row's name on failures inside this pass of the loop, including those raised by
        // the getters in Read.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(h), c.status);
        // Calling an empty std::function throws std::bad_function_call, so refused rows have to be
        // skipped here.
        if (c.change)
            c.change(expected);
        // Runs for refused rows as well. That is how a setter that returns an error but has
        // already stored part of its input is caught.
        EXPECT_EQ(Read(h), expected);
    }
    double centre = 0, span = 0;
    // An ASSERT, because the centre and span below follow from this range: (1 + 3) / 2 = 2 GHz and
    // 3 - 1 = 2 GHz.
    ASSERT_EQ(vnaSweepSetStartStop(h, 1e9, 3e9), vnaNoError);
    EXPECT_EQ(vnaSweepGetCenterSpan(h, &centre, &span), vnaNoError);
    EXPECT_EQ(centre, 2e9);
    EXPECT_EQ(span, 2e9);
    // The stored data type is checked only when the plan is built.
    EXPECT_EQ(vnaReconfigure(h), vnaNotAllowed);
}

// Each call passes one null pointer and keeps its other arguments valid, so the null alone
// accounts for the status. For the ports both positions are tried.
TEST_F(DeviceTest, GettersNeedTheirPointers)
{
    const int h = Open();
    // Targets for the non-null arguments; their values are not checked afterwards.
    int i = 0;
    double d = 0;
    EXPECT_EQ(vnaSweepGetPorts(h, &i, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetPorts(h, nullptr, &i), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetFreqLinear(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetStartStop(h, &d, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetCenterSpan(h, nullptr, &d), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetPoints(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetIFBandwidth(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaSweepGetAtten(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaGetSerial(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaGetFirmwareVersion(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaGetSweepStatus(h, &i, nullptr), vnaNullPointer);
}

// One bad entry refuses the whole list, wherever it stands. Frequencies outside the band are
// refused here, while vnaSweepSetStartStop clamps them.
TEST_F(DeviceTest, FrequencyListIsValidatedWhole)
{
    const int h = Open();
    // The repeated 200 MHz is deliberate: frequencies may stay equal from one point to the next
    // but may not fall.
    const double good[] = {100e6, 200e6, 200e6, 300e6};
    // 5 Hz and 1 MHz lie outside the 10 Hz to 100 kHz range. Finite bandwidths like these are
    // clamped and the list is accepted, which gives vnaValueClamped below.
    const double bws[] = {1000, 5, 1e6, 100};
    struct Case
    {
        const char* what;
        // Both vectors need the same length, since the count passed to the call is taken from f
        // alone.
        std::vector<double> f, bw;
        VNAStatusCode status;
    };
    // The last row sits exactly on the limits, 40 MHz and 40 GHz with 10 Hz and 100 kHz, and must
    // pass without a clamp status. So the limits themselves belong to the range.
    const Case cases[] = {
        {"decreasing", {100e6, 200e6, 200e6, 150e6}, {1000, 1000, 1000, 1000}, vnaParameterOutOfRange},
        {"below the band", {30e6, 200e6}, {1000, 1000}, vnaParameterOutOfRange},
        {"above the band", {1e9, 40.001e9}, {1000, 1000}, vnaParameterOutOfRange},
        {"NaN frequency", {1e9, kNaN}, {1000, 1000}, vnaParameterOutOfRange},
        {"NaN bandwidth", {1e9, 2e9}, {1000, kNaN}, vnaParameterOutOfRange},
        {"infinite bandwidth", {1e9, 2e9}, {kInf, 1000}, vnaParameterOutOfRange},
        {"in range", {40e6, 40e9}, {10, 100000}, vnaNoError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vnaSweepSetFreqList(h, c.f.data(), c.bw.data(), int(c.f.size())), c.status) << c.what;
    EXPECT_EQ(vnaSweepSetFreqList(h, good, bws, 4), vnaValueClamped);
    EXPECT_EQ(vnaSweepSetFreqList(h, good, bws, 0), vnaParameterOutOfRange);
    EXPECT_EQ(vnaSweepSetFreqList(h, good, bws, -1), vnaParameterOutOfRange);
    // One more than the largest point count, 64001. The arrays hold four entries, so the count has
    // to be refused before the entries are read; otherwise the call would run past their end.
    EXPECT_EQ(vnaSweepSetFreqList(h, good, bws, 64002), vnaParameterOutOfRange);
    EXPECT_EQ(vnaSweepSetFreqList(h, nullptr, bws, 4), vnaNullPointer);
    EXPECT_EQ(vnaSweepSetFreqList(h, good, nullptr, 4), vnaNullPointer);
    // Neither the grid flag nor the point count moved.
    int linear = 0, points = 0;
    // Lists of two and four points were accepted above, yet the sweep still reports the linear
    // grid with 1601 points. Storing a list does not select it; that takes vnaSweepSetFreqLinear
    // with 0.
    EXPECT_EQ(vnaSweepGetFreqLinear(h, &linear), vnaNoError);
    EXPECT_EQ(vnaSweepGetPoints(h, &points), vnaNoError);
    EXPECT_EQ(linear, 1);
    EXPECT_EQ(points, 1601);
}

} // namespace
