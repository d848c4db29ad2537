#pragma once
// The serial port of a site's DUT, as the items that open their own link on
// it (boot loader, debug access) read it from the persisted settings.

#include <string>

namespace zvbttool::benchrun {

// Site 2 reads STRI_DUT2_COM_PORT, any other site STRI_DUT1_COM_PORT. On
// success returns true with `port` set and traces the port; otherwise traces
// the failure naming `where` ("ITEM 20 write flash") and gives its text
// ("Get DUT COM port error" or "DUT COM port NULL").
[[nodiscard]] bool read_site_dut_port(int site, const char* where, std::string& port, std::string& failure);

}  // namespace zvbttool::benchrun
