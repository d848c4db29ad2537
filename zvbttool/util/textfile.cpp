#include "zvbttool/util/textfile.h"

namespace zvbttool {

CTextFileException::CTextFileException(std::uint32_t error_code) : error_code(error_code) {}

CTextFileBase::~CTextFileBase() { CTextFileBase::close(); }

void CTextFileBase::close()
{
    if (file == nullptr)
        return;
    std::fclose(file);
    file = nullptr;
}

CTextFileRead::CTextFileRead(const std::wstring&) { end_of_file = true; }

bool CTextFileRead::read_line(std::wstring&) { return false; }

bool CTextFileRead::read_line(std::string&) { return false; }

void CTextFileRead::rewind() {}

std::wstring to_wide_cp(unsigned, const std::string&) { return {}; }

}  // namespace zvbttool
