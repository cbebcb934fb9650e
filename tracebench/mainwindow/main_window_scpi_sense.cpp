// Remote commands: sweep control, channel state, the Touchstone export and
// the channels' sweep settings (initiate, configure and sense rows). Sets go through the same
// window operations as the panels, with their clamps; queries read the
// stored settings, with or without an instrument.
#include "main_window.h"

#include <algorithm>

#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_parameters.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_meas.h"

namespace {
// The stimulus panel's ranges, which remote values are held to as well.
constexpr int kMinAvgCount = 1;
// A count beyond the limits is moved to the nearest one and not refused: 500 becomes 100, and 0
// becomes 1.
constexpr int kMaxAvgCount = 100;
// The lower limit lies just above zero, so a factor of zero or below is stored as 1e-6 and the
// channel never receives a zero or negative one from here.
constexpr double kMinVelocityFactor = 1e-6;
constexpr double kMaxVelocityFactor = 10.0;
constexpr double kFullSpan = 39.96e9;
} // namespace

// Instrument-wide rows are settled first, then ids of other groups are declined, and only then is
// a channel looked up. True means the id belongs here, even if its suffix or parameter was
// refused.
bool MainWindow::SCPIHandleSenseCommand(Scpi* parser)
{
    const int id = parser->commandId;
    // Instrument-wide rows, without a channel suffix.
    switch (id) {
    case SCPI_CONF_CHAN_CAT_Q:
        // The list may contain null slots, so the pointer is tested before Enabled is read. Slot 0
        // is reported as channel 1.
        for (int i = 0; i < channels.size(); ++i)
            if (channels[i] && channels[i]->Enabled)
                parser->SubmitReply(i + 1);
        return true;
    case SCPI_SENS_ROSC_SOUR: {
        VNAReference value = VNAReferenceInternal;
        if (scpiParameterToReference(parser, value))
            setReference(value);
        return true;
    }
    case SCPI_SENS_ROSC_SOUR_Q:
        parser->SubmitReply(referenceToText(reference));
        return true;
    case SCPI_SENS_CORR_IMP_INP_MAGN: {
        double ohms = 0;
        if (parser->GetNextParameterFiniteDouble(ohms))
            settingsImpedanceChanged(ohms);
        return true;
    }
    // The impedance is a single program-wide value, read from a global; that is why these two rows
    // come before the channel suffix is parsed.
    case SCPI_SENS_CORR_IMP_INP_MAGN_Q:
        parser->SubmitReply(gSystemZ0);
        return true;
    default:
        break;
    }

    // The rest address a channel: initiate and configure rows, the export,
    // and the sense rows from averaging to the velocity factor.
    const bool channelRow = (id >= SCPI_INIT_CONT && id <= SCPI_SENS_EXP_SNP) ||
                            (id >= SCPI_SENS_AVER_CLE && id <= SCPI_SENS_CORR_RVEL_COAX_Q);
    // Declining before the suffix is parsed keeps this function from raising a channel error for a
    // command that belongs to another group. Both ranges depend on the order of the ids, so a new
    // channel row must fall inside one of them.
    if (!channelRow)
        return false;

    int ch = 0;
    if (!SCPIChannelSuffix(parser, ch))
        return true;
    // The dereference relies on SCPIChannelSuffix having accepted the number just above. Both
    // references point at the live channel: the queries see its current settings, and sets reach
    // the stimulus through window operations, which is why stim is const.
    VNAChannel& channel = *GetChannel(ch);
    const VNAStimulus& stim = channel.Stimulus;
    double value = 0;
    int count = 0;
    bool on = false;

    switch (id) {
    case SCPI_INIT_CONT:
        // Any parameter, even a false one, selects continuous sweeping.
        triggerSweepModeChanged(ch, VNASweepMode::Continuous);
        break;
    case SCPI_INIT_CONT_Q:
        // Only continuous sweeping answers true; single and hold both answer false.
        parser->SubmitReply(channel.TriggerMode.GetMode() == VNASweepMode::Continuous);
        break;
    case SCPI_INIT_IMM:
        triggerSweepModeChanged(ch, VNASweepMode::Single);
        break;
    case SCPI_CONF_CHAN_STAT:
        // Comparing with the present state first means that repeating a setting does not interrupt
        // a running measurement.
        if (parser->GetNextParameterBool(on) && on != channel.Enabled) {
            // The flag is changed only between stop and start, so the set of enabled channels does
            // not change under a running sweep.
            MeasStop();
            channel.Enabled = on;
            MeasStart();
        }
        break;
    case SCPI_CONF_CHAN_STAT_Q:
        parser->SubmitReply(channel.Enabled);
        break;
    case SCPI_SENS_EXP_SNP: {
        QString file;
        if (!parser->GetNextParameterFileName(file))
            break;
        int port = 0;
        if (IsS1PFile(file)) {
            // Missing or malformed: the reader has queued it, port 1 is written.
            parser->GetNextParameterInt(port, true);
            // The parameter counts ports from one, the export from zero: 1 gives 0, 2 gives 1, and
            // 7 is held to 1. A port still at 0 gives -1, which the clamp lifts to 0. For other
            // file types port simply stays 0.
            port = std::clamp(port - 1, 0, 1);
        }
        // A failed write is queued by the export itself.
        ExportSNP(ch, file, port, nullptr);
        break;
    }
    case SCPI_SENS_AVER_CLE:
        stimAvgResetPushed(ch);
        break;
    case SCPI_SENS_AVER_COUN:
        if (parser->GetNextParameterInt(count, true))
            stimAvgCountChanged(ch, std::clamp(count, kMinAvgCount, kMaxAvgCount));
        break;
    case SCPI_SENS_AVER_COUN_Q:
        parser->SubmitReply(stim.AvgCount);
        break;
    case SCPI_SENS_AVER_STAT:
        if (parser->GetNextParameterBool(on))
            stimAvgEnabledChanged(ch, on);
        break;
    case SCPI_SENS_AVER_STAT_Q:
        parser->SubmitReply(stim.AvgEnabled);
        break;
    // BAND and BWID are two spellings of one setting and share both their set and their query.
    case SCPI_SENS_BAND:
    case SCPI_SENS_BWID:
        if (parser->GetNextParameterFreq(value))
            stimIFBWChanged(ch, value);
        break;
    case SCPI_SENS_BAND_Q:
    case SCPI_SENS_BWID_Q:
        parser->SubmitReply(stim.IFBW);
        break;
    case SCPI_SENS_FREQ_CENT:
        if (parser->GetNextParameterFreq(value))
            stimCenterFreqChanged(ch, value);
        break;
    case SCPI_SENS_FREQ_CENT_Q:
        parser->SubmitReply(stim.CenterFreq);
        break;
    case SCPI_SENS_FREQ_SPAN:
        if (parser->GetNextParameterFreq(value))
            stimSpanChanged(ch, value);
        break;
    case SCPI_SENS_FREQ_SPAN_Q:
        parser->SubmitReply(stim.Span);
        break;
    case SCPI_SENS_FREQ_SPAN_FULL:
        stimSpanChanged(ch, kFullSpan);
        break;
    case SCPI_SENS_FREQ_STAR:
        if (parser->GetNextParameterFreq(value))
            stimStartFreqChanged(ch, value);
        break;
    case SCPI_SENS_FREQ_STAR_Q:
        parser->SubmitReply(stim.StartFreq);
        break;
    case SCPI_SENS_FREQ_STOP:
        if (parser->GetNextParameterFreq(value))
            stimStopFreqChanged(ch, value);
        break;
    case SCPI_SENS_FREQ_STOP_Q:
        parser->SubmitReply(stim.StopFreq);
        break;
    case SCPI_SENS_FREQ_STEP:
        if (parser->GetNextParameterFreq(value))
            stimStepChanged(ch, value);
        break;
    case SCPI_SENS_FREQ_STEP_Q:
        // Unlike the start, stop, center and span, the step is obtained from a method and not read
        // from a field.
        parser->SubmitReply(stim.StepSize());
        break;
    case SCPI_SENS_SWE_MODE: {
        VNASweepMode::Mode mode = VNASweepMode::Hold;
        if (scpiParameterToSweepMode(parser, mode))
            triggerSweepModeChanged(ch, mode);
        break;
    }
    case SCPI_SENS_SWE_MODE_Q:
        parser->SubmitReply(sweepModeToText(channel.TriggerMode.GetMode()));
        break;
    case SCPI_SENS_SWE_POIN:
        // The number of points is passed on as read; unlike the averaging count, it is not limited
        // here but left to the window operation.
        if (parser->GetNextParameterInt(count, true))
            stimPointsChanged(ch, count);
        break;
    case SCPI_SENS_SWE_POIN_Q:
        parser->SubmitReply(stim.SweepPoints);
        break;
    case SCPI_SENS_SWE_TYPE: {
        VNASweepType type = VNASweepTypeLinear;
        if (scpiParameterToSweepType(parser, type))
            stimSweepTypeChanged(ch, type);
        break;
    }
    case SCPI_SENS_SWE_TYPE_Q:
        parser->SubmitReply(sweepTypeToText(stim.SweepType));
        break;
    case SCPI_SENS_CORR_RVEL_COAX:
        // The reader must refuse non-finite numbers before the clamp, because std::clamp returns a
        // NaN unchanged. A finite 25 becomes 10.
        if (parser->GetNextParameterFiniteDouble(value))
            traceVelocityChanged(ch, std::clamp(value, kMinVelocityFactor, kMaxVelocityFactor));
        break;
    case SCPI_SENS_CORR_RVEL_COAX_Q:
        parser->SubmitReply(channel.VelocityFactor);
        break;
    // Ids within the two ranges that have no case end here and still count as handled.
    default:
        break;
    }
    return true;
}
