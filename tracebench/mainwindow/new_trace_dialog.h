#pragma once
// The "New Trace" dialog: a channel, the measurements to add, a format and a
// plot (or a new one). It reads the channel and plot tables once, when it is
// built, and answers only with numbers, so nothing it holds goes stale while
// its loop runs. GUI thread only.

#include <QVector>

#include "kv_widgets.h"
#include "vna_enums.h"

#include <array>

class KVCheckBox;
class VNAChannel;
class VNAPlot;

class NewTraceDialog : public KVDialog {
    Q_OBJECT
public:
    NewTraceDialog(int channel, QVector<VNAChannel*>& channels, int plot, QVector<VNAPlot*>& plots,
                   QWidget* parent = nullptr);

    int Channel() const;
    VNATraceFormat Format() const;
    // -1 for "Create in New Plot".
    int Plot() const;
    // The ticked measurements in the order S11, S21, S12, S22.
    QVector<VNATraceMeas> MeasList() const;

    // The widgets, for tests.
    KVComboBox* ChannelSelector() const { return m_channel; }
    KVCheckBox* MeasBox(VNATraceMeas m) const { return m_meas[size_t(m)]; }
    KVComboBox* FormatSelector() const { return m_format; }
    KVComboBox* PlotSelector() const { return m_plot; }
    KVCheckBox* NewPlotBox() const { return m_newPlot; }

private:
    KVComboBox* m_channel;
    std::array<KVCheckBox*, 4> m_meas{};
    KVComboBox* m_format;
    KVComboBox* m_plot;
    KVCheckBox* m_newPlot;
};
