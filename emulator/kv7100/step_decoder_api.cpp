// kvemu_step_*: the step log of each device's step decoder.
#include <algorithm>
#include <cstring>

#include "emulator.h"
#include "kvemu.h"

using namespace kvemu;

namespace {

// The kept step with this index, or null.
const StepRecord* FindStep(Device* d, long index)
{
    // Callers hand in the result of DeviceAt unchecked, so an unknown device ends here as "no such
    // step".
    if (!d)
        return nullptr;
    const auto& steps = d->inst->Steps().Steps();
    // The empty test must come first, since front() and back() need at least one kept step.
    if (steps.empty() || index < steps.front().index || index > steps.back().index)
        return nullptr;
    // Relies on the kept indices being consecutive: with 40 at the front, index 42 is element 2.
    return &steps[size_t(index - steps.front().index)];
}

} // namespace

extern "C" {

// -1 keeps an unknown device apart from one that has captured nothing yet.
long kvemu_step_count(int device)
{
    Emu& e = Instance();
    std::unique_lock<std::mutex> lk(e.mu);
    EnsureConfigured(e);
    Device* d = DeviceAt(e, device);
    return d ? d->inst->Steps().StepCount() : -1;
}

int kvemu_step_get(int device, long index, kvemu_step* out)
{
    Emu& e = Instance();
    std::unique_lock<std::mutex> lk(e.mu);
    EnsureConfigured(e);
    // r points into the decoder's log, so the lock has to stay held until everything needed has
    // been copied out.
    const StepRecord* r = FindStep(DeviceAt(e, device), index);
    if (!r || !out)
        return -1;
    kvemu_step s;
    // Clears the padding as well, so the caller's struct receives no stray stack bytes.
    std::memset(&s, 0, sizeof s);
    s.index = r->index;
    s.port = r->port;
    s.above = r->above;
    s.rf = r->rf;
    s.lo = r->lo;
    s.if_offset = r->ifOffset;
    s.source_vco = r->sourceVCO;
    s.lo_vco = r->loVCO;
    s.attenuation = r->attenuation;
    s.high_gain = r->highGain;
    s.rf_on = r->rfOn;
    s.dodge = r->dodge;
    s.low_side_lo = r->lowSideLO;
    s.first_point = r->firstPoint;
    s.vco_edge = r->vcoEdge;
    s.blocks = r->blocks;
    s.problems = int(r->problems.size());
    s.solr_path = r->solrPath;
    *out = s;
    return 0;
}

int kvemu_step_problems(int device, long index, char* out, int size)
{
    Emu& e = Instance();
    std::unique_lock<std::mutex> lk(e.mu);
    EnsureConfigured(e);
    const StepRecord* r = FindStep(DeviceAt(e, device), index);
    if (!r)
        return -1;
    std::string text;
    for (const std::string& p : r->problems)
        text += p + "\n";
    // A small buffer gets a cut but terminated text: with size 10 and 25 bytes of text, 9 are
    // copied.
    if (out && size > 0) {
        const size_t n = std::min(text.size(), size_t(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    // The full length without the terminator, even when cut, so a first call with a null buffer
    // tells the size to allocate.
    return int(text.size());
}

} // extern "C"
