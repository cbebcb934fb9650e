#pragma once
// A trace table and channels held in plain members, for the equation tests
// and the benchmark. One thread uses one fake.
#include <map>
#include <memory>
#include <vector>

#include <QStringList>

#include "equation_model.h"

class FakeEquationModel : public EquationTools::EquationModel {
public:
    // A trace in slot (growing the table), reading meas of channel.
    VNATrace& AddTrace(int slot, int channel, VNATraceMeas meas)
    {
        if (slot >= static_cast<int>(traces.size()))
            traces.resize(static_cast<size_t>(slot) + 1);
        auto& t = traces[static_cast<size_t>(slot)];
        t = std::make_unique<VNATrace>();
        t->Channel = channel;
        t->Meas = meas;
        return *t;
    }

    bool TraceIndexValid(int index) const override { return index >= 0 && index < static_cast<int>(traces.size()); }
    const VNATrace* TraceInSlot(int index) const override { return traces.at(static_cast<size_t>(index)).get(); }
    const VNATrace* ActiveTrace() const override
    {
        if (traces.empty())
            return nullptr;
        return traces[TraceIndexValid(active) ? static_cast<size_t>(active) : 0].get();
    }
    const SParameters* ChannelMeasWork(int channel) const override
    {
        const auto it = channels.find(channel);
        return it == channels.end() ? nullptr : &it->second;
    }
    void EquationError(const QString& text) override { errors << text; }

    std::vector<std::unique_ptr<VNATrace>> traces; // null: an empty slot
    std::map<int, SParameters> channels;
    int active = 0;
    QStringList errors;
};
