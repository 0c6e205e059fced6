#include "check_output_files.h"

#include "output_identity.h"

#include <array>
#include <cstdio>

bool outputs_apart(const check_options& options, char* problem, std::size_t problem_size)
{
    std::array<file_identity, report_options.size()> identities{};
    for (std::size_t i = 0; i < report_options.size(); ++i) {
        if (options.report_paths[i] != nullptr) {
            identities[i] = identify_file(options.report_paths[i]);
        }
    }
    for (std::size_t later = 1; later < report_options.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (identities[earlier].path == nullptr || identities[later].path == nullptr ||
                !same_file(identities[earlier], identities[later])) {
                continue;
            }
            snprintf(problem, problem_size, "--%s %s is the file of --%s too: each report needs a file of its own",
                     report_options[later].name, identities[later].path, report_options[earlier].name);
            return false;
        }
    }
    return true;
}
