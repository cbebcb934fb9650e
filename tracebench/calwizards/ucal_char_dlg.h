#pragma once
// Characterizes the uCal module against a full two-port calibration: one
// press of Measure measures the module in each of its four states, corrects
// the measurements and saves them as a user kit of seven data-based
// standards, which the electronic calibration then offers as a "User"
// characterization. The calibration is the caller's, with corrections
// built for its own stimulus; the dialog only reads it. GUI thread only;
// the module driver belongs to the opener.

#include <array>

#include "ucal_measure_dialog.h"
#include "vna_calkit.h"

class UCalCharDlg : public UCalMeasureDialog {
    Q_OBJECT
public:
    UCalCharDlg(VNADevice& device, const VNACalibration& cal, MauryUCal& module, QWidget* parent = nullptr);
    ~UCalCharDlg() override;

    // Measures the four module states; false only when the dialog was
    // dismissed meanwhile.
    bool Measure();
    // Asks for the kit's name and saves the kit in the user kit folder.
    void BuildAndSaveCalKit();
    // The kit the measurements give, under that name.
    VNACalKit BuildCalKit(const QString& name) const;

public slots:
    void askUserBeforeRejecting() override;

protected:
    bool RunPass() override { return Measure(); }
    void PassDone() override;
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int StateCount = 4;
    // Status labels, in the order of the kit's reflection standards, then the thru.
    enum Label : int { LabelShortA, LabelOpenA, LabelLoadA, LabelShortB, LabelOpenB, LabelLoadB, LabelThru, LabelCount };

    bool AskCancel();

    const VNACalibration& m_cal;
    std::array<SParametersRaw, StateCount> m_standardMeas;
    std::array<KVLabel*, LabelCount> m_status{};
};
