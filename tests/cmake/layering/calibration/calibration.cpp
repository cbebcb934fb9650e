// Gives callers the fixed value 2, with no state behind it.
int CalibrationValue() { return 2; }
