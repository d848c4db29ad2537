#pragma once
// The audio item group (4) and its factory: 34 items bound in a fixed order.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/core/element_type.h"

namespace zvbttool::benchrun {

class audio_type : public element_type {
public:
    audio_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut, handle<zvbtdev::test_board_type> board);

    void register_items() override;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;

    // One row of the binding table, in binding order: the item, its title in
    // the log (after "[site%d][INFO] "), its function's name, and whether the
    // row binds a function.
    struct binding {
        std::uint32_t item;
        const char* title;
        const char* function;
        bool built;
    };
    static std::vector<binding> bindings();
    // The item's title in the log (after "[site%d][INFO] "); "" for no item of the group.
    static const char* title(std::uint32_t item);

    // The status of the last DUT command the audio-path routines issued (0
    // success); each routine resets it before use.
    int last_dut_status = 0;

    // The kw6301 audio-path items (one function over their member table).
    errline_type item_audio_kw6301_dmic_with_mono_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_dmic_with_stereo_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_mono_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_stereo_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_dmic_with_mono(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_dmic_with_stereo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_mono(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_stereo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_line_in_mono_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_line_in_with_stereo_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_line_in_mono(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6301_line_in(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // The kw6304-family I2S items and their two placeholders.
    errline_type item_audio_kw6304_i2s_mono(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6304_i2s_stereo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6304_i2s_line_in_mono(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6304_i2s_line_in_stereo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6304_i2s_dt0(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_i2s_clk(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6304_i2s_dmic_with_mono(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_kw6304_i2s_dmic_with_stereo(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // The I2S pattern items with P31 polling.
    errline_type item_audio_i2s(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_i2s_mic(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_i2s_line_in(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_i2s_dr0(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // The tone loopback items (item number, parameter text, incoming result).
    errline_type item_audio_line_in_electrical(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming);
    errline_type item_audio_with_amp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_2ch(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_dmic_with_stereo(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming);
    errline_type item_audio_dmic_with_mono(std::uint32_t item, const std::string& params,
                                           const errline_type& incoming);
    errline_type item_audio_dmic_with_stereo_without_dac(std::uint32_t item, const std::string& params,
                                                         const errline_type& incoming);
    errline_type item_audio_cd(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_cvsd_loopback_dsp(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming);

    // The application-mode items: the DUT's own sound recorded in stereo.
    errline_type item_audio_app_mode(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_audio_tone_gen(std::uint32_t item, const std::string& params, const errline_type& incoming);
};

handle<audio_type> make_audio_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board);

}  // namespace zvbttool::benchrun
