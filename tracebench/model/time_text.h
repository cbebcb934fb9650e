#pragma once
// Display texts for times (seconds) and distances (metres), and the parsers
// behind the time entry fields. precision is the number of decimals.

#include <QString>

// "0.0 s" for exactly 0, else s, ms, us, ns or ps by magnitude.
QString getTimeString(double seconds, int precision);
// Three decimals in d, h, m (minutes) or s.
QString getLongTimeString(double seconds);

// Reads typed time text ("5ns", "-1.5 us", "3", "2e-9"); a missing or unknown
// unit takes the unit of the current value in seconds, except after a number
// with an exponent, which is in seconds. "m" is milliseconds.
// Returns false, leaving seconds alone, when the number does not convert.
bool isValidTimeString(QString text, double& seconds);
// The same for durations in s, m (minutes), h and d; no sign is accepted.
bool isValidLongTimeString(QString text, double& seconds);

// All three take metres.
QString GetMetersString(double metres, int precision);
QString GetFootString(double metres, int precision);
QString GetInchesString(double metres, int precision);
