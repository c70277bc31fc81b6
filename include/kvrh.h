/*
 * kvrh.h - handle-based C calls of libkvrlib, for new C programs.
 *
 * Beside the fixed interface of kvrlib.h, this header offers calls that take
 * values and buffers with their capacities: every routine that writes into a
 * caller's buffer is told its capacity and never writes past it; a text
 * written is always NUL-terminated when the capacity is at least 1.  The
 * header compiles as C99 and as C++; it can be included with kvrlib.h or
 * alone.
 *
 * Statuses: 0 (KVRH_OK) is success.  The KVRH_* statuses below are this
 * header's own; any other nonzero status comes from the library's routines,
 * as kvrlib.h describes them.  kvrh_strerror gives a sentence for either.
 *
 * Texts are UTF-8 unless a call says otherwise.
 */
#ifndef KVRH_H
#define KVRH_H

#include <stddef.h>
#include <stdint.h>

#ifndef KVR_API
#if defined(KVRLIB_BUILDING)
#define KVR_API __attribute__((visibility("default")))
#else
#define KVR_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Statuses of this header's calls (besides the library's own).
 * ---------------------------------------------------------------------- */

#define KVRH_OK 0
/* A buffer's capacity is too small for what the call would write. */
#define KVRH_TOO_SMALL (-20001)
/* A code (quantity, function kind, axis) names nothing known. */
#define KVRH_UNKNOWN_CODE (-20002)
/* A pointer argument that must not be NULL is NULL. */
#define KVRH_NULL_ARGUMENT (-20003)

/* Bytes that always suffice for the texts of kvrh_unit_text,
 * kvrh_axis_unit and kvrh_axis_name, the terminating NUL included. */
#define KVRH_TEXT_MAX 1024

/* ------------------------------------------------------------------------
 * What a record measures.
 *
 * A function record's numeric header (128 words, as kvrfuh reads it, in the
 * machine's byte order) holds four data characteristics of five words each:
 * a quantity code, a variant (0 translational, 1 rotational, 2 and 3 the
 * squared forms of 0 and 1) and the exponents of length, force and
 * temperature.  Characteristic 1 (words 15-19) describes the abscissa,
 * 2 (words 20-24) the ordinate or its numerator, 3 (words 25-29) the
 * ordinate's denominator, 4 (words 30-34) the z axis.  Word 5 (field 51)
 * holds the function kind.
 *
 * Unit texts are SI: m, N, K, with s for time, Hz for frequency, kg for
 * mass, rpm for rotational speed and rad for the angle of a rotational
 * displacement, velocity or acceleration.  The power of time that the three
 * exponents leave out follows from the quantity: a velocity is m/s, an
 * acceleration m/s².  Factors are multiplied with U+00B7 "·" and powers are
 * superscript digits ("N·m", "m/s²", "m²/s⁴"); with KVRH_ASCII they are "*"
 * and "^n" ("N*m", "m/s^2").  Each divisor follows its own "/" ("N/m²");
 * a dimensionless quantity has the empty text.
 * ---------------------------------------------------------------------- */

/* The name of a quantity code, such as "acceleration" for 12 or "excitation
 * force" for 13; NULL for a code that names no quantity (below 0, above 23,
 * and the unused 4, 7, 10 and 14).  Codes: 0 unknown, 1 general, 2 stress,
 * 3 strain, 5 temperature, 6 heat flux, 8 displacement, 9 reaction force,
 * 11 velocity, 12 acceleration, 13 excitation force, 15 pressure, 16 mass,
 * 17 time, 18 frequency, 19 rpm, 20 order, 21 sound pressure, 22 sound
 * intensity, 23 sound power.  The text is static. */
KVR_API const char *kvrh_quantity_name(int code);

/* The name of a function kind (field 51), such as "time response" for 1 or
 * "frequency response function" for 4; NULL for a code below 0 or above 28.
 * Codes: 0 general, 1 time response, 2 auto spectrum, 3 cross spectrum,
 * 4 frequency response function, 5 transmissibility, 6 coherence, 7 auto
 * correlation, 8 cross correlation, 9 power spectral density, 10 energy
 * spectral density, 11 probability density function, 12 spectrum,
 * 13 cumulative frequency distribution, 14 peaks valley, 15 stress/cycles,
 * 16 strain/cycles, 17 orbit, 18 mode indicator function, 19 force pattern,
 * 20 partial power, 21 partial coherence, 22 eigenvalue, 23 eigenvector,
 * 24 shock response spectrum, 25 finite impulse response filter,
 * 26 multiple coherence, 27 order function, 28 phase compensation.  The text
 * is static. */
KVR_API const char *kvrh_function_name(int code);

/* Flags of the unit calls. */
#define KVRH_ASCII 1 /* "*" and "^n" instead of "·" and superscripts */

/* Writes into buf (capacity cap bytes) the SI unit of the quantity `quantity`
 * whose dimension has the exponents given, taken once (not squared); for
 * example 1, 0, 0 with quantity 12 gives "m/s²", 0, 0, 0 with 12 "rad/s²",
 * -2, 1, 0 with 2 "N/m²", 0, 0, 0 with 18 "Hz".  Statuses: KVRH_OK;
 * KVRH_UNKNOWN_CODE for a quantity without a unit (code 0, and those that
 * kvrh_quantity_name gives NULL), buf then holding ""; KVRH_TOO_SMALL when
 * the text and its NUL need more than cap bytes, buf then holding "" (when
 * cap > 0); KVRH_NULL_ARGUMENT for a NULL buf with cap > 0. */
KVR_API int kvrh_unit_text(int length_exp, int force_exp, int temperature_exp,
                           int quantity, int flags, char *buf, size_t cap);

/* Axes of a function record. */
#define KVRH_AXIS_X 1 /* the abscissa: characteristic 1 */
#define KVRH_AXIS_Y 2 /* the ordinate: characteristic 2 over characteristic 3 */
#define KVRH_AXIS_Z 3 /* the z axis: characteristic 4 */

/* Writes into buf (capacity cap) the unit of an axis of the record whose
 * numeric header is `header` (128 words).  A characteristic's exponents come
 * from its quantity code and variant (code 1: from its words 3 to 5; the
 * squared variants square the unit).  The ordinate is its numerator's unit
 * over its denominator's ("m/s²/N"; a compound divisor in parentheses,
 * "N/(m/s²)"); a denominator of code 0 leaves the numerator's unit alone.
 * Statuses: KVRH_OK; KVRH_UNKNOWN_CODE for an axis other than the three
 * above, or when the axis's quantity (for the ordinate, its numerator or a
 * denominator other than 0) has no unit, buf then holding ""; KVRH_TOO_SMALL
 * and KVRH_NULL_ARGUMENT (also for a NULL header) as for kvrh_unit_text. */
KVR_API int kvrh_axis_unit(const int32_t *header, int axis, int flags,
                           char *buf, size_t cap);

/* Writes into buf (capacity cap) the name of what an axis measures: the
 * quantity name of its characteristic, for the ordinate "numerator /
 * denominator" ("acceleration / excitation force"; the numerator alone when
 * the denominator's code is 0).  A code without a name is written "quantity
 * N" (codes 24 to 36 are valid in a file but unnamed).  Statuses: KVRH_OK;
 * KVRH_UNKNOWN_CODE for an axis other than the three above (buf ""), or
 * when a code has no name (buf holding the text with "quantity N");
 * KVRH_TOO_SMALL and KVRH_NULL_ARGUMENT as for kvrh_unit_text. */
KVR_API int kvrh_axis_name(const int32_t *header, int axis, char *buf,
                           size_t cap);

#ifdef __cplusplus
}
#endif

#endif /* KVRH_H */
