/*
 * Maps a 32-bit device key to the chip class that talks to it. The lookup walks a fixed table of
 * keys and creators, builds a fresh HCI transport from the caller's properties and hands it to the
 * creator of the matching row.
 */
#include "zvbttool/zvdap/zvdap_by_key.h"

#include "zvbttool/zvdap/bthci_transport.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

namespace {

using zvdap_create = handle<zvdap_type> (*)(const handle<transport_type>&);

// Device keys of the embedded-flash chips and their debug-access objects.
struct zvdap_row {
    std::uint32_t device_key;
    zvdap_create create;
};
constexpr zvdap_row zvdap_table[] = {
    {0x07C0A01C, create_zvdap_kw6303_001},
    {0x07C0A01E, create_zvdap_kw6303_102},
    {0x08B0A01E, create_zvdap_kw6303_102},
    {0x07E08A27, create_zvdap_kw6304_012},
    {0x07E18A28, create_zvdap_kw6304_012},
    {0x07E18A29, create_zvdap_kw6304_012},
    {0x07E18A2A, create_zvdap_kw6304_012},
    {0x07E1A020, create_zvdap_kw6304_012},
    {0x0801A020, create_zvdap_kw6304_012},
    {0x0801A022, create_zvdap_kw6304_012},
    {0x0801A023, create_zvdap_kw6304_012},
    {0x0801A024, create_zvdap_kw6304_012},
};

}  // namespace

handle<zvdap_type> create_zvdap_by_key(std::uint32_t device_key, const handle<properties_info>& properties)
{
    // The transport is built only after a match, so an unknown key opens nothing and yields an
    // empty handle.
    for (const zvdap_row& row : zvdap_table) {
        if (row.device_key == device_key)
            return row.create(create_bthci_transport(properties));
    }
    return {};
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
