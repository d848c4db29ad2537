#pragma once
// Rails for a site fixture that follow the PMU registers, the firmware's
// output trim behind 0xFC36 and the XMemory fields of the output voltage
// trims; shared by the PMU trim tests (pmu_spi_rig.h) and the trim benchmark.
// Laws sit 0.5 mV (0.05 mV on the 0.1 mV trims) above round figures, so
// the truncation to mV never falls on an edge.

#include "benchrun/support/trim_rails.h"
#include "sim/fixture/site_fixture.h"

namespace zv_test {

namespace pmu_rails {
namespace f = zvsim::fixture;

// Channel 2 LDO 1.8 V (1.7405 V + 40 mV a code; the wide field 1.7005 V +
// 30 mV), channel 0 PMU 1.8 V (1.7005 V + 50 mV), channel 3 the boost
// (2.6005 V + 40 mV, 2.75 V reached at code 4; unreachable: 2.5005 V + 20 mV),
// channel 4 the 3.3 V LDO (3.4505 V - 50 mV a code).
inline void add_ldo_rails(f::site_fixture& physics, bool wide_ldo18 = false, bool boost_reaches = true)
{
    physics.add_rail(2, wide_ldo18 ? linear_rail(f::pmu_spi::ldo18_wide, 1.7005, 0, 0.030)
                                   : linear_rail(f::pmu_spi::ldo18, 1.7405, 0, 0.040));
    physics.add_rail(0, linear_rail(f::pmu_spi::pmu18, 1.7005, 0, 0.050));
    physics.add_rail(3, boost_reaches ? linear_rail(f::pmu_spi::boost, 2.6005, 0, 0.040)
                                      : linear_rail(f::pmu_spi::boost, 2.5005, 0, 0.020));
    physics.add_rail(4, linear_rail(f::pmu_spi::ldo33, 3.4505, 0, 0.050, -1));
}

// Channel 1 the buck over PMU SPI: PFM (while register 3 bit 2 is set and
// register 5 holds 7) pfm_v0 - step a code of its field, else PWM pwm_v0 -
// step a code, rx_drop lower while the DUT receives. wide: the kw6109 fields.
// On the station's boards the 1.8 V LDO channel shares the buck's pins, so
// ldo18_on_buck_pins puts the LDO 1.8 V law first on channel 1 while
// register 5 holds 4 (the LDO mode).
inline void add_buck_rails(f::site_fixture& physics, bool wide, double pwm_v0 = 1.9005, double pfm_v0 = 1.9505,
                           double step = 0.030, double rx_drop = 0.010, bool ldo18_on_buck_pins = false)
{
    physics.clear_rails(1);
    if (ldo18_on_buck_pins) {
        f::rail ldo = linear_rail(f::pmu_spi::ldo18, 1.7405, 0, 0.040);
        ldo.selector = f::pmu_spi::buck_mode;
        ldo.selector_value = 4;
        physics.add_rail(1, ldo);
    }
    f::rail pfm = linear_rail(wide ? f::pmu_spi::buck_pfm_high : f::pmu_spi::buck_pwm, pfm_v0, 0, step, -1);
    pfm.selector = f::pmu_spi::pfm_bit;
    pfm.selector_value = 1;
    pfm.also_selector = f::pmu_spi::buck_mode;
    pfm.also_selector_value = 7;
    f::rail pwm = linear_rail(wide ? f::pmu_spi::buck_pwm_wide : f::pmu_spi::buck_pwm, pwm_v0, 0, step, -1);
    pwm.rx_drop = rx_drop;
    physics.add_rail(1, pfm);
    physics.add_rail(1, pwm);
}

// Channel 1 the firmware's output trim: PWM 1.70005 V + step an index, PFM
// (while XMemory 0xA4E7 bit 1 is set) 1.65005 V + step an index.
inline void add_output_rails(f::site_fixture& physics, double step = 0.0125)
{
    f::rail pfm = linear_rail(f::output_trim::pfm_index, 1.65005, 0, step);
    pfm.selector = f::code_field{f::code_store::xmem_byte, 0xA4E7, 0x01, 1};
    pfm.selector_value = 1;
    physics.clear_rails(1);
    physics.add_rail(1, pfm);
    physics.add_rail(1, linear_rail(f::output_trim::pwm_index, 1.70005, 0, step));
}

// Channel 4 LDO31: 3.30005 V - 40 mV a step in the 3.1 V range, 1.95005 V -
// 30 mV in the 1.8 V range (0xA4FD bit 6 set).
inline void add_ldo31_rails(f::site_fixture& physics)
{
    f::rail high = linear_rail(f::output_trim::ldo31, 3.30005, 0, 0.040, -1);
    high.selector = f::output_trim::ldo31_range;
    high.selector_value = 0;
    f::rail low = linear_rail(f::output_trim::ldo31, 1.95005, 0, 0.030, -1);
    low.selector = f::output_trim::ldo31_range;
    low.selector_value = 1;
    physics.clear_rails(4);
    physics.add_rail(4, high);
    physics.add_rail(4, low);
}

// Channel 4 VDD_IO: 3.60005 V - 50 mV a code.
inline f::rail vdd_io_rail() { return linear_rail(f::output_trim::vdd_io, 3.60005, 0, 0.050, -1); }

}  // namespace pmu_rails

}  // namespace zv_test
