// Remote commands: the window and its plots, the RF output, a channel's
// source power and the scope of the sweep-mode commands.
#include "main_window.h"

#include "hidden.h"
#include "multi_plot_splitter_area.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_parameters.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_plot.h"

// Returns false only for an id it has no case for; a command with a bad suffix or parameter still
// counts as handled. Suffix and parameter are joined with &&, so a bad suffix leaves the parameter
// unread and the setting unchanged.
bool MainWindow::SCPIHandleDisplayCommand(Scpi* parser)
{
    bool on = false;
    double value = 0;
    int slot = 0;
    int ch = 0;
    switch (parser->commandId) {
    case SCPI_DISP_HIDE:
        if (parser->GetNextParameterBool(on)) {
            Hidden::Set(on);
            setHidden(on);
        }
        return true;
    case SCPI_DISP_HIDE_Q:
        parser->SubmitReply(isHidden());
        return true;
    case SCPI_DISP_MIN:
        setWindowState(Qt::WindowMinimized);
        return true;
    case SCPI_DISP_MAX:
        setWindowState(Qt::WindowMaximized);
        return true;
    case SCPI_DISP_CAT_Q: {
        // Slots count from 0 and the client's window numbers from 1, so plots in slots 0 and 2
        // reply "1,3". With no plot at all the reply is -1.
        QStringList numbers;
        for (int i = 0; i < plots.size(); ++i)
            if (plots[i])
                numbers << QString::number(i + 1);
        if (numbers.isEmpty())
            parser->SubmitReply(-1);
        else
            parser->SubmitReply(numbers.join(QLatin1Char(',')));
        return true;
    }
    case SCPI_DISP_WIND_STAT:
        if (!SCPIWindowSuffix(parser, slot) || !parser->GetNextParameterBool(on))
            return true;
        // Asking for the state a window already has does nothing: a plot is added only to an empty
        // slot and deleted only from a filled one.
        if (on && !plots[slot])
            addPlot(slot);
        else if (!on && plots[slot])
            channelWidget->DeletePlot(plots[slot]);
        return true;
    case SCPI_DISP_WIND_STAT_Q:
        if (SCPIWindowSuffix(parser, slot))
            parser->SubmitReply(plots[slot] != nullptr);
        return true;
    case SCPI_DISP_WIND_TITL_DATA:
    case SCPI_DISP_WIND_TITL_DATA_Q: {
        if (!SCPIWindowSuffix(parser, slot))
            return true;
        // A valid window number can still name an empty slot. Both title rows dereference the
        // plot, so the test stands before they part.
        if (!plots[slot]) {
            SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidWindowNumber);
            return true;
        }
        if (parser->commandId == SCPI_DISP_WIND_TITL_DATA_Q) {
            parser->SubmitReply(plots[slot]->GetTitle());
            return true;
        }
        QString title;
        if (parser->GetNextParameterString(title, false))
            plots[slot]->SetTitle(title);
        return true;
    }
    case SCPI_OUTP_STAT:
        if (parser->GetNextParameterBool(on))
            stimRFOutChanged(on);
        return true;
    case SCPI_OUTP_STAT_Q:
        parser->SubmitReply(rfOutputEnabled.load());
        return true;
    case SCPI_SOUR_POW_MODE: {
        // The initial value is never applied by itself: the change is made only after both the
        // suffix and the parameter have been read.
        VNAPowerConfig config = VNAPowerConfigHigh;
        if (SCPIChannelSuffix(parser, ch) && scpiParameterToPowerConfig(parser, config))
            stimPowerConfigChanged(ch, config);
        return true;
    }
    case SCPI_SOUR_POW_MODE_Q:
        if (SCPIChannelSuffix(parser, ch))
            parser->SubmitReply(powerConfigToText(GetChannel(ch)->Stimulus.PowerConfig));
        return true;
    case SCPI_SOUR_POW_ATT:
        if (SCPIChannelSuffix(parser, ch) && parser->GetNextParameterFiniteDouble(value))
            stimPowerAttenChanged(ch, value);
        return true;
    case SCPI_SOUR_POW_ATT_Q:
        // Replies the stored manual attenuation whatever PowerConfig holds, so a client that needs
        // the power mode has to query it separately. The level query below does the same with
        // ManualPower.
        if (SCPIChannelSuffix(parser, ch))
            parser->SubmitReply(GetChannel(ch)->Stimulus.ManualAtten);
        return true;
    case SCPI_SOUR_POW_LEV_IMM_AMPL:
        if (SCPIChannelSuffix(parser, ch) && parser->GetNextParameterFiniteDouble(value))
            stimPowerLevelChanged(ch, value);
        return true;
    case SCPI_SOUR_POW_LEV_IMM_AMPL_Q:
        if (SCPIChannelSuffix(parser, ch))
            parser->SubmitReply(GetChannel(ch)->Stimulus.ManualPower);
        return true;
    // The scope belongs to the trigger panel and not to a channel, so no channel suffix is read.
    case SCPI_TRIG_SCOP: {
        bool all = false;
        if (!scpiParameterToTriggerScope(parser, all))
            return true;
        // The scope has to be stored before the mode is applied again, or that call would still
        // run under the old one. Without an active channel only the scope changes.
        triggerPanel->SetTriggerScopeAllChannels(all);
        // The active channel's mode again, under the new scope.
        if (activeChannel)
            triggerSweepModeChanged(activeChannel->TriggerMode.GetMode());
        return true;
    }
    case SCPI_TRIG_SCOP_Q:
        parser->SubmitReply(triggerPanel->GetTriggerScopeAllChannels() ? "all" : "active");
        return true;
    default:
        return false;
    }
}
