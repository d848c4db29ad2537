// Fuzz target of the image container reader. The first input byte chooses the
// form: odd - the rest of the input followed by its correct seal, so the
// decoding behind the seal is reached; even - the rest of the input as it is.
#include <cstddef>
#include <cstdint>

#include "zvbttool/formats/e2pfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool add_seal = (data[0] & 1) != 0;
    zvbttool::byte_vector file(data + 1, data + size);
    if (add_seal) {
        const zvbttool::byte_vector digest = zvbttool::e2pfile::seal_digest(file.data(), file.size());
        file.insert(file.end(), digest.begin(), digest.begin() + zvbttool::e2pfile::seal_size);
    }
    zvbttool::bin_image image;
    zvbttool::e2pfile::parse_bin(file, image);
    return 0;
}
