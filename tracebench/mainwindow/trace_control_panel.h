#pragma once
// The "Traces" side panel: shows and edits the active trace (which one,
// channel, plot, measurement, format, hold, scale, custom name), scaling, the
// window-wide scale coupling, and adding and deleting traces. It owns no
// model data: UpdateControls() reads the window's tables, and every edit
// leaves as a signal, except the scale coupling, which the panel writes into
// the window before it signals. Selectors react only to the operator's
// choice (activated), so a refresh emits nothing.
//
// GUI thread only. It reads trace settings that only the GUI thread writes,
// so it takes no lock.

#include <QString>
#include <QVector>
#include <QWidget>

#include <atomic>

#include "vna_enums.h"

class KVCheckBox;
class KVComboBox;
class KVDoubleUnitLineEdit;
class KVPushButton;
class KVTextLineEdit;
class MainWindow;
class VNAChannel;
class VNAPlot;
class VNATrace;

class TraceControlPanel : public QWidget {
    Q_OBJECT
public:
    // The longest custom name.
    static constexpr int MaxNameLength = 8;

    TraceControlPanel(MainWindow* window, QVector<VNAChannel*>& channels, QVector<VNATrace*>& traces,
                      std::atomic<int>& activeTraceIndex, QVector<VNAPlot*>& plots, QWidget* parent = nullptr);

    // Everything from the active trace; without one, the trace controls are
    // disabled and the trace selector is empty.
    void UpdateControls();
    void SetTraceControlsEnabled(bool enable);

    // The widgets, for the window's tests.
    KVComboBox* TraceSelector() const { return m_trace; }
    KVComboBox* ChannelSelector() const { return m_channel; }
    KVComboBox* PlotSelector() const { return m_plot; }
    KVComboBox* MeasSelector() const { return m_meas; }
    KVComboBox* FormatSelector() const { return m_format; }
    KVComboBox* HoldSelector() const { return m_hold; }
    KVComboBox* CouplingSelector() const { return m_coupling; }
    KVDoubleUnitLineEdit* RefField() const { return m_ref; }
    KVDoubleUnitLineEdit* DivField() const { return m_div; }
    KVDoubleUnitLineEdit* RefPosField() const { return m_refPos; }
    KVCheckBox* UseNameBox() const { return m_useName; }
    KVTextLineEdit* NameField() const { return m_name; }

signals:
    void selectedTraceChanged(int traceIndex);
    void traceChannelChanged(int channelIndex);
    void tracePlotChanged(int plotIndex);
    void traceMeasChanged(VNATraceMeas m);
    void traceFormatChanged(VNATraceFormat f);
    void traceHoldChanged(VNATraceHold hold);
    void traceHoldRestart();
    void traceRefChanged(double d);
    void traceDivChanged(double d);
    void traceRefPosChanged(double d);
    void customNameEnabled(bool enabled);
    void customNameChanged(QString name);
    void autoScaleTracePressed();
    void autoScaleAllPressed();
    void defaultScaleTracePressed();
    void defaultScaleAllTracePressed();
    void traceScaleCouplingChangedSignal();
    void exportTracePressed();
    void addTracePressed();
    void deleteTracePressed();

private slots:
    void traceChanged();
    void channelChanged();
    void plotChanged();
    void measChanged();
    void formatChanged();
    void holdChanged();
    void traceScaleCouplingChanged();

private:
    // A full-width button whose click emits signal.
    KVPushButton* AddButtonRow(const QString& text, void (TraceControlPanel::*signal)());

    MainWindow* m_window;
    QVector<VNAChannel*>& m_channels;
    QVector<VNATrace*>& m_traces;
    std::atomic<int>& m_activeTraceIndex;
    QVector<VNAPlot*>& m_plots;

    KVComboBox* m_trace;
    KVComboBox* m_channel;
    KVComboBox* m_plot;
    KVComboBox* m_meas;
    KVComboBox* m_format;
    KVComboBox* m_hold;
    KVPushButton* m_restartHold;
    KVDoubleUnitLineEdit* m_ref;
    KVDoubleUnitLineEdit* m_div;
    KVDoubleUnitLineEdit* m_refPos;
    KVCheckBox* m_useName;
    KVTextLineEdit* m_name;
    KVComboBox* m_coupling;
    KVPushButton* m_deleteTrace = nullptr;
};
