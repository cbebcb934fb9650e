#pragma once
// Asks the operator to move the sliding load to its next position. GUI thread.

#include "kv_widgets.h"

class VNASlidingLoadDlg : public KVDialog {
    Q_OBJECT
public:
    enum Choice : int {
        MeasureAndContinue = 0, // also when the prompt is closed without a button
        MeasureAndFinish = 1,
        Done = 2,               // finish without measuring
    };

    // count: positions measured so far in the sequence.
    explicit VNASlidingLoadDlg(int count, QWidget* parent = nullptr);

    Choice GetChoice() const { return m_choice; }

public slots:
    void measPressed();
    void measDonePressed();
    void donePressed();

private:
    void Choose(Choice choice);

    Choice m_choice = MeasureAndContinue;
};
