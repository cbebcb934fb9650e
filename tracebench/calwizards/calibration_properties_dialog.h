#pragma once
// Shows, read-only, what a user calibration was made from. The texts are
// taken once, when the dialog is built. GUI thread only.

#include "kv_widgets.h"

class VNACalibration;

class CalibrationPropertiesDialog : public KVDialog {
    Q_OBJECT
public:
    explicit CalibrationPropertiesDialog(const VNACalibration& cal, QWidget* parent = nullptr);
};
