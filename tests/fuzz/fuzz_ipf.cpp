// Fuzz target of the patch text reader: the input is split into lines at CR
// and LF, empty lines dropped, as the file-level reader hands them on.
// An accepted patch that the writer does not refuse is formatted again and
// must read back with the same device, version, brief and entries; the writer
// puts at most 128 bytes on a DATA line, so longer runs come back in pieces
// (the comment on the first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/formats/ipf_writer.h"

namespace {

using namespace zvbttool;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The entries as the writer puts them on lines.
std::vector<e2p_record> in_line_pieces(const std::vector<e2p_record>& entries)
{
    std::vector<e2p_record> pieces;
    for (const auto& entry : entries) {
        if (entry.kind != e2p_record::kind_data) {
            pieces.push_back(entry);
            continue;
        }
        for (std::size_t at = 0; at < entry.data.size(); at += e2pfile::ipf_data_line_bytes) {
            const std::size_t end = std::min(entry.data.size(), at + e2pfile::ipf_data_line_bytes);
            pieces.emplace_back(entry.kind, at == 0 ? entry.comment : std::string(),
                                entry.address + static_cast<std::uint32_t>(at),
                                byte_vector(entry.data.begin() + static_cast<std::ptrdiff_t>(at),
                                            entry.data.begin() + static_cast<std::ptrdiff_t>(end)),
                                0);
        }
    }
    return pieces;
}

void round_trip(const ipf_patch& patch)
{
    std::string text;
    if (!e2pfile::format_ipf_text(patch, text))
        return;
    ipf_patch back;
    require(e2pfile::parse_ipf(e2pfile::split_file_lines(text), back));
    require(back.device == patch.device);
    require(back.version == patch.version);
    require(back.brief == patch.brief);
    const std::vector<e2p_record> want = in_line_pieces(patch.entries);
    require(back.entries.size() == want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        require(back.entries[i].kind == want[i].kind);
        require(back.entries[i].comment == want[i].comment);
        require(back.entries[i].address == want[i].address);
        require(back.entries[i].data == want[i].data);
        require(back.entries[i].mask == want[i].mask);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n' || data[i] == '\r') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            continue;
        }
        line += static_cast<char>(data[i]);
    }
    ipf_patch patch;
    if (e2pfile::parse_ipf(lines, patch))
        round_trip(patch);
    return 0;
}
