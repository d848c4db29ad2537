// Fuzz target of the image container reader. The first input byte chooses the
// form: odd - the rest of the input followed by its correct seal, so the
// decoding behind the seal is reached; even - the rest of the input as it is.
// An accepted image that the writer does not refuse is written back (fixed
// time and filler) and must read back with the same contents, apart from what
// the writer sets itself: version 4 form, time of writing, checksums, the
// base header's flag and header word, and the line list of a patch that had none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2pfile.h"

namespace {

using namespace zvbttool;

constexpr std::uint32_t write_time = 0x5EED5EED;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void require_same_identity(const e2p_header& got, const e2p_header& want)
{
    require(got.device_key == want.device_key);
    require(got.version == want.version);
    require(got.company == want.company);
    require(got.project == want.project);
    require(got.data == want.data);
}

void require_same_entries(const std::vector<e2p_record>& got, const std::vector<e2p_record>& want)
{
    require(got.size() == want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        require(got[i].kind == want[i].kind);
        require(got[i].address == want[i].address);
        require(got[i].data == want[i].data);
        require(got[i].mask == want[i].mask);
    }
}

void round_trip(const bin_image& image)
{
    e2pfile::assembled_bin assembled;
    if (!e2pfile::assemble_bin(image, write_time, e2pfile::filler_bytes{}, assembled))
        return;
    bin_image back;
    require(e2pfile::parse_bin(assembled.bytes, back));
    require(back.format == 4);
    require(back.v4_word == image.v4_word);
    require_same_identity(back.header, image.header);
    require(back.header.flag == image.header.flag);
    require(back.header.header_word == image.header.header_word);
    require(back.header.time_stamp == write_time);
    require(back.header.checksum == assembled.checksum);
    require_same_identity(back.base_header, image.base_header);
    require(back.base_header.time_stamp == image.base_header.time_stamp);

    require(back.txt_files.size() == image.txt_files.size());
    for (std::size_t i = 0; i < back.txt_files.size(); ++i) {
        require(back.txt_files[i].name == image.txt_files[i].name);
        require(back.txt_files[i].lines == image.txt_files[i].lines);
        require(back.txt_files[i].cells == image.txt_files[i].cells);
    }
    require(back.ipf_files.size() == image.ipf_files.size());
    for (std::size_t i = 0; i < back.ipf_files.size(); ++i) {
        const ipf_patch& got = back.ipf_files[i];
        const ipf_patch& want = image.ipf_files[i];
        require(got.name == want.name);
        require(got.device == want.device);
        require(got.version == want.version);
        require(got.brief == want.brief);
        require(want.lines.empty() ? !got.lines.empty() : got.lines == want.lines);
        require_same_entries(got.entries, want.entries);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool add_seal = (data[0] & 1) != 0;
    byte_vector file(data + 1, data + size);
    if (add_seal) {
        const byte_vector digest = e2pfile::seal_digest(file.data(), file.size());
        file.insert(file.end(), digest.begin(), digest.begin() + e2pfile::seal_size);
    }
    bin_image image;
    if (e2pfile::parse_bin(file, image))
        round_trip(image);
    return 0;
}
