/*
 * Cuts a raw block into its fields by fixed offsets; bytes 15 and 17 are not kept.
 */
#include "zvbttool/transport/ic_version.h"

namespace zvbttool::zvbtdev {

ic_version_record parse_ic_version(const byte_vector& block)
{
    ic_version_record record;
    if (block.size() != ic_version_block_size)
        return record;
    // The explicit length keeps zero bytes inside the name, where a plain C-string assign would
    // stop.
    record.body_name.assign(reinterpret_cast<const char*>(block.data()), 14);
    record.version = block[14];
    record.segment = block[16];
    return record;
}

}  // namespace zvbttool::zvbtdev
