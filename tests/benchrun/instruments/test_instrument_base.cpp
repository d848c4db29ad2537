/*
 * Checks what the instrument base class gives its drivers: the mapping from a model id to a
 * display name, and the stored last error, exercised through a minimal driver whose open succeeds
 * or fails on the config kind alone.
 */
#include "benchrun/instruments/instrument_base.h"

#include <gtest/gtest.h>

namespace zvbttool::zvbtdev {
namespace test_instrument_base {

TEST(InstrumentModelName, TableAndUnknownIds)
{
    // Ids may share a name, as 1 and 2003 do. An id outside the table gets the fallback text, even
    // one next to a known id such as 2004, and the text is compared letter for letter.
    const struct {
        int id;
        const char* name;
    } cases[] = {
        {1, "ZVKM WENDMARK"}, {2003, "ZVKM WENDMARK"}, {2, "ZVKM ZV4103"},
        {2001, "MT8852A"},    {2002, "MT8852B"},       {2012, "Fluke 289"},
        {2013, "MS8226"},     {2014, "MULTIMETER"},    {2101, "PM100"},
        {2401, "N4010A"},     {2501, "IQFLEX"},        {0, "Unknow Device"},
        {-1, "Unknow Device"}, {2004, "Unknow Device"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instrument_model_name(c.id), c.name) << c.id;
    }
}

class fake_instrument : public instrument_base_type {
public:
    fake_instrument() : instrument_base_type(2401) {}
    bool open(const instrument_cfg_type& cfg) override
    {
        if (cfg.kind != instrument_cfg_type::kind_gpib) {
            // Only a text is passed; the test below expects the numeric code to become -1 with it.
            set_last_error("wrong kind");
            return false;
        }
        return true;
    }
    bool close() override { return true; }
    bool is_open() const override { return false; }
};

TEST(InstrumentBase, ModelIdNameAndLastError)
{
    handle<fake_instrument> instrument(new fake_instrument);
    EXPECT_EQ(instrument->type_id(), 2401);
    EXPECT_EQ(instrument->model_name(), "N4010A");
    // Before any failure the code is 0 and the text empty.
    EXPECT_EQ(instrument->last_error(), 0);
    EXPECT_EQ(instrument->last_error_text(), "");

    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_com_board;
    EXPECT_FALSE(instrument->open(cfg));
    EXPECT_EQ(instrument->last_error(), -1);
    EXPECT_EQ(instrument->last_error_text(), "wrong kind");

    // A success keeps the last reason.
    cfg.kind = instrument_cfg_type::kind_gpib;
    EXPECT_TRUE(instrument->open(cfg));
    EXPECT_EQ(instrument->last_error_text(), "wrong kind");
}

}  // namespace
}  // namespace zvbttool::zvbtdev
