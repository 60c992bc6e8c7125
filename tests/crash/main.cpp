// The crash and fault campaign for the user's files. See run.sh.

#include "crash/campaign.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "kills" && argc >= 3) {
        const int kills = argc > 3 ? std::atoi(argv[3]) : 100;
        const auto seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
        return quill::crash::run_kill_campaign(argv[2], kills, seed);
    }
    if (mode == "steps" && argc == 3)
        return quill::crash::run_step_kills(argv[2]);
    if (mode == "faults" && (argc == 3 || argc == 4))
        return quill::crash::run_fault_injection(argv[2], argc == 4 ? argv[3] : "");
    std::fprintf(stderr, "usage: %s kills DIR [KILLS [SEED]] | steps DIR | faults DIR [ONLY]\n",
                 argv[0]);
    return 2;
}
