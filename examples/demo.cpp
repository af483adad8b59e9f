#include <iostream>

#include <kelvo/archive/archive_exception.hpp>

int main() {
    std::cout << "kelvo demo: nothing to show yet\n";
    return 0;
}
