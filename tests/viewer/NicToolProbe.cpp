// Stands in for the network-card tool: appends its arguments, one line per
// start, to the file named by KIV_NIC_RECORD, then stays up for
// KIV_NIC_STAY_MS milliseconds.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("KIV_NIC_RECORD")) {
        std::ofstream out(record, std::ios::app | std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << (i > 1 ? "|" : "") << argv[i];
        out << '\n';
    }
    if (const char* stay = std::getenv("KIV_NIC_STAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(stay)));
    return 0;
}
