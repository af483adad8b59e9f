// Uses the installed library the way an application does.
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>

#include <cstring>
#include <iostream>

int main() {
    const kelvo::archive::archive_exception e(kelvo::archive::archive_exception::stream_error);
    if (std::strcmp(e.what(), "stream error") != 0) return 1;
    std::cout << "consumer linked against " << kelvo::archive::ARCHIVE_SIGNATURE() << '\n';
    return 0;
}
