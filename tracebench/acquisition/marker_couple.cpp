// AcquisitionCore: a marker's move passed on to the same marker of the other
// traces of its channel, or of every channel.
#include "acquisition_core.h"
#include "marker_placement.h"
#include "vna_channel.h"
#include "vna_meas.h"

void AcquisitionCore::markerCouple(int channel, int traceIndex, int marker)
{
    switch (markerCoupling.load()) {
    case MarkerCouplingMethodChannel:
        markerCoupleHelper(channel, traceIndex, marker);
        break;
    case MarkerCouplingMethodAll:
        for (int c = 0; c < NumChannels; ++c)
            markerCoupleHelper(c, traceIndex, marker);
        break;
    case MarkerCouplingMethodOff:
        break;
    }
}

void AcquisitionCore::markerCoupleHelper(int channel, int traceIndex, int marker)
{
    if (marker < 0 || marker >= kRefMarker)
        return;
    const VNATrace* source = GetTrace(traceIndex);
    if (!source)
        return;
    const VNAMarker& from = source->Markers[size_t(marker)];
    for (int e : traceChannelMapper.GetTracesOnChannel(channel)) {
        if (e == traceIndex)
            continue;
        // Moved and deleted traces and state files leave free slots and
        // indices beyond the table in the lists.
        VNATrace* target = GetTrace(e);
        if (!target)
            continue;
        VNAMarker& to = target->Markers[size_t(marker)];
        if (to.Tracking != VNAMarkerTrackingFunctionOff || target->TransformEnabled != source->TransformEnabled)
            continue;
        const VNAChannel* targetChannel = GetChannel(target->Channel);
        MarkerPlacement placement;
        if (CoupledMarkerPlacement(from, *target, targetChannel ? &targetChannel->Stimulus : nullptr, placement))
            PlaceMarker(to, placement);
    }
}
