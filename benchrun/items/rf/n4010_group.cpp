// The N4010A item group: its binding table, its instrument check, and the
// link test (item 7700).

#include <iterator>

#include "benchrun/core/tester.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

using n4010_method = errline_type (n4010_type::*)(std::uint32_t, const std::string&, const errline_type&);

// One row feeds both bindings(), which uses the number and the name, and register_items(), which
// hands over the method pointer. Adding an item here therefore covers both.
struct n4010_binding {
    std::uint32_t item;
    const char* function;
    n4010_method method;
};

// In binding order.
constexpr n4010_binding n4010_bindings[] = {
    {7700, "item_n4010_env_set", &n4010_type::item_n4010_env_set},
    {7705, "item_n4010_opow", &n4010_type::item_n4010_opow},
    {7710, "item_n4010_pcon", &n4010_type::item_n4010_pcon},
    {7715, "item_n4010_icft", &n4010_type::item_n4010_icft},
    {7720, "item_n4010_cfdr", &n4010_type::item_n4010_cfdr},
    {7725, "item_n4010_ssen", &n4010_type::item_n4010_ssen},
    {7730, "item_n4010_msen", &n4010_type::item_n4010_msen},
    {7735, "item_n4010_mcha", &n4010_type::item_n4010_mcha},
    {7740, "item_n4010_mile", &n4010_type::item_n4010_mile},
    {7805, "item_n4010_edr_rpow", &n4010_type::item_n4010_edr_rpow},
    {7810, "item_n4010_edr_fsma", &n4010_type::item_n4010_edr_fsma},
    {7815, "item_n4010_edr_dpen", &n4010_type::item_n4010_edr_dpen},
    {7820, "item_n4010_edr_esen", &n4010_type::item_n4010_edr_esen},
    {7825, "item_n4010_edr_bfpe", &n4010_type::item_n4010_edr_bfpe},
    {7830, "item_n4010_edr_emil", &n4010_type::item_n4010_edr_emil},
    {7835, "item_n4010_edr_gtim", &n4010_type::item_n4010_edr_gtim},
};
// Adding or dropping a row stops the build until this count is changed too, so an accidental edit
// of the table cannot pass silently.
static_assert(std::size(n4010_bindings) == 16, "the N4010A group binds 16 items");

// The keys have to match the strings item_n4010_env_set passes to set_result_value, character for
// character, so change both places together.
constexpr column_row link_test_columns[] = {
    {kind_integer, "770000:ITEM NO"},
    {kind_integer, "770099:TIME"},
    {kind_end, ""},
};

// The cable loss of a group without an owner tester.
constexpr double default_cable_loss_db = 40.0;

}  // namespace

n4010_type::~n4010_type() = default;

std::vector<n4010_type::binding> n4010_type::bindings()
{
    std::vector<binding> table;
    for (const n4010_binding& row : n4010_bindings)
        table.push_back({row.item, row.function});
    return table;
}

void n4010_type::register_items()
{
    bind_items(*this, n4010_bindings);
}

errline_type n4010_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

zvbtdev::agi_4010* n4010_type::n4010_meter() const
{
    // The model id is compared before the cast, so a group holding another instrument gets
    // nullptr. The returned pointer is borrowed from rf, which keeps ownership.
    if (!rf || rf->type_id() != zvbtdev::agi_4010::model_id)
        return nullptr;
    return dynamic_cast<zvbtdev::agi_4010*>(rf.get());
}

// item_n4010_env_set uses dut directly and relies on it being set, which is one of the three
// conditions checked here.
bool n4010_type::has_handles() const { return n4010_meter() != nullptr && dut && board; }

errline_type n4010_type::item_n4010_env_set(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] N4010 link test - evn set(7700)", site);
    if (owner != nullptr)
        owner->declare_result_columns(link_test_columns);
    // Columns and item number are written before the incoming result is looked at, so an item
    // skipped after an earlier failure still shows up in the record.
    set_result_value("770000:ITEM NO", format_string("%d", static_cast<int>(item)));
    if (incoming.failed)
        return incoming;

    // Holds a start or wait failure, so that the disconnect and the DUT reset below still run
    // before it is returned.
    errline_type pending;
    const std::uint32_t start = platform::time_get_time();
    zvbtdev::agi_4010* meter = n4010_meter();
    if (meter == nullptr)
        return errline_type(item, step_code::not_available, "get n4010 point");
    if (dut->init_hci(true) != 0)
        return errline_type(item, 7, "DUT in test mode(EDUTM)");
    zvparser parser(params);
    // Parsed into a local, so ext_log keeps its earlier value when PARAM_EXT_LOG is missing or
    // unreadable.
    bool flag = false;
    if (!parser.parse() || !parser.get_bool("PARAM_EXT_LOG", flag))
        return errline_type(item, step_code::bad_input, "Get EXT_LOG");
    ext_log = flag;

    const double loss = owner != nullptr ? owner->get_site_cable_loss() : default_cable_loss_db;
    if (!meter->setup_link_test(loss))
        return errline_type(item, 1, "Config N4010 LINK MODE");
    // The wait is entered only after a successful start. Neither failure returns here, because the
    // link still has to be taken down.
    if (!meter->start_measure())
        pending = errline_type(item, 1, "Run N4010 LINK test");
    else if (!meter->wait_operation())
        pending = errline_type(item, 89, "Wait Test Done");
    // Also reached after a failed measurement. A failed disconnect returns at once: it replaces
    // the pending error and skips the DUT reset and the time column.
    if (!meter->Disconnect())
        return errline_type(item, 89, "Disconnect");

    (void)dut->init_hci(false);
    (void)dut->sendReset(1000);
    // The span runs from before the instrument lookup to after the DUT reset, and is stored even
    // when pending holds a failure. A start of 1000 and an end of 13500 give "12500".
    const int elapsed = static_cast<int>(platform::time_get_time() - start);
    set_result_value("770099:TIME", format_string("%d", elapsed));
    output_msg(format_string("time:%d msec", elapsed));
    return pending;
}

}  // namespace zvbttool::benchrun
