#include <cstdio>

// Stand-in until the desktop window exists.
int main() {
    std::puts("Velmora 0.2a: the machine core is built; the desktop window is not there yet.");
    return 0;
}
