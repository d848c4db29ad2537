/*
 * Computes the CCITT CRC-16 over the flash banks joined in list order, an empty bank counting as
 * flash_bank_size bytes of 0xFF.
 */
#include "burnix/apply_worker.h"
#include "zvbttool/util/crc16.h"

namespace zvbttool {

std::uint16_t flash_image_crc(const flash_bank_list& banks)
{
    byte_vector all;
    for (const byte_vector& bank : banks) {
        if (bank.empty())
            all.insert(all.end(), flash_bank_size, 0xFF);
        else
            all.insert(all.end(), bank.begin(), bank.end());
    }
    return crc16_ccitt(all.data(), all.size());
}

}  // namespace zvbttool
