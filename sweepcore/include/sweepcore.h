/* Public interface of libsweepcore.so.1, the KV7100 device library.
 *
 * Every exported function is named vna* and reports through a VNAStatusCode.
 * The header is valid C and C++. */
#ifndef SWEEPCORE_H
#define SWEEPCORE_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SWEEPCORE_API __attribute__((visibility("default")))
#else
#define SWEEPCORE_API
#endif

typedef enum VNAStatusCode {
    vnaNoError = 0,
    vnaValueClamped = 1,            /* a value was clamped into its range and stored */
    vnaNullPointer = -1,            /* a required pointer argument is null */
    vnaDeviceNotFound = -2,         /* no instrument (with that serial number) */
    vnaNoFreeHandle = -3,           /* all 8 handles are in use */
    vnaInvalidHandle = -4,          /* bad handle, or FPGA-update connection state */
    vnaParameterOutOfRange = -5,    /* nothing stored */
    vnaDataCheckFailed = -6,        /* status-block mark, flash verify, VCO-table magic */
    vnaFlashWriteFailed = -7,       /* or firmware writing not supported */
    vnaDeviceKeepsSending = -8,     /* the instrument kept sending data after open */
    vnaNotAllowed = -9,             /* not allowed in the current state */
    vnaTransferFailed = -10,        /* a USB transfer failed; kept until reopened */
    vnaSweepStateConflict = -100,   /* begin while active; status/finish/abort while idle */
    vnaFactoryCalTooLarge = -1002,
    vnaFactoryCalPresent = -1003,
    vnaFactoryCalAbsent = -1004,
    vnaEraseCheckFailed = -1005
} VNAStatusCode;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SWEEPCORE_H */
