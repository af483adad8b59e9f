// Compiled in a language mode older than C++17: the first header stops the compilation with
// one error that names the mode the library needs.
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/vector.hpp>

#include <sstream>
#include <vector>

int main() {
    std::wostringstream os;
    kelvo::archive::xml_woarchive oa(os);
    const std::vector<int> v{1, 2};
    oa << KELVO_NVP(v);
}
