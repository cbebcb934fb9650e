/* Control and inspection of the KV7100 emulator from inside the process that
 * loaded it (tests find these with dlsym; they exist only in the emulator).
 * Device numbers are positions in KV7100_EMU_DEVICES, from 0. Unless stated
 * otherwise a function returns 0 on success and -1 for a bad argument. */
#ifndef KVEMU_H
#define KVEMU_H

#ifdef __cplusplus
extern "C" {
#endif

#define KVEMU_API __attribute__((visibility("default")))

/* Rebuilds the emulator from a configuration: NAME=value lines using the
 * KV7100_EMU_* names (unset names take their defaults, the environment is not
 * read), or from the environment when config is null. Devices of the old
 * configuration are gone afterwards (their transfers end with NO_DEVICE). */
KVEMU_API int kvemu_reset(const char* config);
/* Text of the last configuration or argument error. */
KVEMU_API const char* kvemu_last_error(void);
/* Adds fault switches, KV7100_EMU_FAULTS syntax; ordinals count from now. */
KVEMU_API int kvemu_inject(const char* faults);
KVEMU_API int kvemu_unplug(int device);

/* Named values; device -1 for the emulator-wide ones (README lists them). */
KVEMU_API int kvemu_get(int device, const char* key, double* value);
KVEMU_API int kvemu_set(int device, const char* key, double value);

/* Raw flash access (no NOR rules), byte offsets. */
KVEMU_API int kvemu_flash_get(int device, long offset, unsigned char* out, long length);
KVEMU_API int kvemu_flash_set(int device, long offset, const unsigned char* data, long length);

/* Commands received since reset, and the raw bytes of one of them (returns
 * its length, or -1 when the index was never received or no longer kept). */
KVEMU_API long kvemu_command_count(int device);
KVEMU_API int kvemu_command_raw(int device, long index, unsigned char* out, int size);
/* The decoded operations, one per line. Copies at most size-1 characters plus
 * a terminating NUL; returns the full length. */
KVEMU_API int kvemu_command_log(int device, char* out, int size);
/* Recorded strict-mode violations, one per line; same convention. */
KVEMU_API int kvemu_violations(char* out, int size);
/* Last value written to a register word (opcode, address); -1 if never. */
KVEMU_API int kvemu_register(int device, unsigned opcode, unsigned address, unsigned* value);
/* FPGA program bytes recorded since the last clear; returns their count. */
KVEMU_API long kvemu_fpga_get(int device, unsigned char* out, long size);

/* What is connected at the ports (README, "Connection description"): the
 * text replaces the description of one device (-1: every device) until the
 * connection file, if one is configured, changes. Relative file names are
 * taken from the working folder. -1 and nothing changed on a bad text. */
KVEMU_API int kvemu_connect(int device, const char* description);

/* The step log: what each capture would measure (README, "Step decoder").
 * Steps are numbered from 0 since reset; the last KV7100_EMU_LOG_LIMIT are kept. */
typedef struct kvemu_step {
    long index;
    int port;            /* source port: 0 port 1, 1 port 2, -1 not decodable */
    int above;           /* upper band (x4 multiplier chain) */
    double rf;           /* Hz at the test port */
    double lo;           /* Hz at the mixers */
    double if_offset;    /* lo - rf */
    double source_vco;
    double lo_vco;
    double attenuation;  /* dB; 31 when the lower-band attenuator is off */
    int high_gain;
    int rf_on;
    int dodge;           /* IF offset 0.95 MHz */
    int low_side_lo;
    int first_point;
    int vco_edge;        /* LO VCO outside 7.5..15 GHz only by the IF offset */
    unsigned blocks;
    int problems;        /* number of problems; texts from kvemu_step_problems */
    int solr_path;       /* bit 13 differs between the two path words */
} kvemu_step;
/* Steps since reset (kept or not). */
KVEMU_API long kvemu_step_count(int device);
/* Step `index`; -1 when it was never logged or is no longer kept. */
KVEMU_API int kvemu_step_get(int device, long index, kvemu_step* out);
/* Problems of step `index`, one per line; text convention as kvemu_command_log,
 * -1 when the step is not kept. */
KVEMU_API int kvemu_step_problems(int device, long index, char* out, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KVEMU_H */
