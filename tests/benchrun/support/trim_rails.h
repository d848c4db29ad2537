#pragma once
// Rails for a site fixture (sim/fixture) that follow the chip lines' trim
// fields, shared by the power-management tests and the trim benchmark:
//
// - audio line (add_audio_line_rails): channel 1 the buck (PWM 1.80 V at
//   code 8, PFM 1.75 V at 8, 12.5 mV a code, PWM 10 mV lower while the DUT
//   receives), channel 2 the LDO 1.8 V (1.80 V at code 4, 20 mV a code),
//   channel 3 the codec LDO and channel 4 the 3.1 V LDO (3.10 V at 5, 25 mV),
//   channel 5 the RF LDO (1.20 V at code 3, 20 mV), channel 6 the CLDO (a
//   table over codes 4 to 7, by default 1.20, 1.25, 1.15, 1.30 V). A code
//   shift moves every linear law's c0 up, so two sites trim to other codes.
// - kw6303 line (add_kw6303_line_rails): channel 5 the PA LDO (1.55 V at code
//   3, 30 mV; 50 mV lower on supply type 3), channel 6 the ULPCO (a table over
//   codes 0 to 7, 1.10 V up in 50 mV), channel 7 the RF LDO (1.20 V at 3, 20 mV).

#include <array>
#include <cstdint>
#include <vector>

#include "sim/fixture/site_fixture.h"
#include "sim/fixture/trim_fields.h"
#include "support/device_keys.h"

namespace zv_test {

inline constexpr std::uint32_t audio_line_key = zv_test::kw6301_001_key;

// A rail of the linear law.
inline zvsim::fixture::rail linear_rail(const zvsim::fixture::code_field& code, double v0, int c0, double step,
                                        int polarity = 1)
{
    zvsim::fixture::rail r;
    r.code = code;
    r.v0 = v0;
    r.c0 = c0;
    r.step = step;
    r.polarity = polarity;
    return r;
}

inline zvsim::fixture::rail table_rail(const zvsim::fixture::code_field& code, std::vector<double> volts)
{
    zvsim::fixture::rail r;
    r.code = code;
    r.table = std::move(volts);
    return r;
}

// The CLDO's volts at codes 4 to 7 (the bits its set hook leaves).
using cldo_volts = std::array<double, 4>;
inline constexpr cldo_volts default_cldo_volts{{1.20, 1.25, 1.15, 1.30}};

inline void add_audio_line_rails(zvsim::fixture::site_fixture& physics, int code_shift = 0,
                                 const cldo_volts& cldo = default_cldo_volts)
{
    namespace f = zvsim::fixture;
    namespace line = zvsim::fixture::audio_line;
    f::rail pwm = linear_rail(line::buck_pwm, 1.80, 8 + code_shift, 0.0125);
    pwm.selector = line::pfm_select;
    pwm.selector_value = 0;
    pwm.rx_drop = 0.010;
    f::rail pfm = linear_rail(line::buck_pfm, 1.75, 8 + code_shift, 0.0125);
    pfm.selector = line::pfm_select;
    pfm.selector_value = 1;
    physics.add_rail(1, pwm);
    physics.add_rail(1, pfm);
    physics.add_rail(2, linear_rail(line::ldo18, 1.80, 4 + code_shift, 0.020));
    physics.add_rail(3, linear_rail(line::codec_ldo, 3.10, 5 + code_shift, 0.025));
    physics.add_rail(4, linear_rail(line::ldo31, 3.10, 5 + code_shift, 0.025));
    physics.add_rail(5, linear_rail(line::rfldo, 1.20, 3 + code_shift, 0.020));
    physics.add_rail(6, table_rail(line::cldo, {1.0, 1.0, 1.0, 1.0, cldo[0], cldo[1], cldo[2], cldo[3]}));
}

inline void add_kw6303_line_rails(zvsim::fixture::site_fixture& physics)
{
    namespace line = zvsim::fixture::kw6303_line;
    zvsim::fixture::rail paldo = linear_rail(line::paldo, 1.55, 3, 0.030);
    paldo.line_volts[3] = -0.050;
    physics.add_rail(5, paldo);
    physics.add_rail(6, table_rail(line::ulpco, {1.10, 1.15, 1.20, 1.25, 1.30, 1.35, 1.40, 1.45}));
    physics.add_rail(7, linear_rail(line::rfldo, 1.20, 3, 0.020));
}

}  // namespace zv_test
