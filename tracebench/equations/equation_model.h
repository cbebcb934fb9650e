#pragma once
// What an equation reads from the program: the trace table, the channels'
// processed S-parameters and a sink for its error message. The trace table
// lives far above this area; its owner implements this interface.
//
// Threads: the evaluation calls these from whichever thread recomputes a
// trace (usually the measurement thread) while that thread holds the trace
// mutex; the pointers handed out are used only while it is held. The reads
// (all but EquationError) also come from several threads at once: workers
// that thread waits for, evaluating parts of a sweep. Nothing here may take
// that mutex again, and nothing here changes the model.
#include <QString>

#include "network_parameters.h"
#include "vna_meas.h"

namespace EquationTools {

class EquationModel {
public:
    virtual ~EquationModel() = default;

    // index is a slot of the trace table (0-based).
    virtual bool TraceIndexValid(int index) const = 0;
    // The trace in a valid slot; null when the slot is empty.
    virtual const VNATrace* TraceInSlot(int index) const = 0;
    // The active trace; null when there is none. An active index outside the
    // table gives slot 0's trace and is left as it is (a reader never writes).
    virtual const VNATrace* ActiveTrace() const = 0;
    // The processed S-parameters of a channel (0-based), from which its traces
    // take their measured parameters; null when the channel does not exist.
    virtual const SParameters* ChannelMeasWork(int channel) const = 0;
    // Receives "Eqn Error: " and the message, at most once per evaluation, in
    // the evaluating thread with the trace mutex held: deliver it to the GUI
    // later, never call a widget from here.
    virtual void EquationError(const QString& text) = 0;

protected:
    EquationModel() = default;
    EquationModel(const EquationModel&) = default;
    EquationModel& operator=(const EquationModel&) = default;
};

} // namespace EquationTools
