/*
 * Keeps a command line from naming one file for two purposes. Each path given is turned into an
 * identity once, and the identities are then compared, first among the reports, then with the
 * report named by --compare. The first clash writes its message and ends the check, so a clash
 * between two reports is told before one with --compare.
 */
#include "check_output_files.h"

#include "output_identity.h"

#include <array>
#include <cstdio>
#include <cstring>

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
            // A null path means that the option was not given, so two absent reports never count
            // as one file.
            if (identities[earlier].path == nullptr || identities[later].path == nullptr ||
                !same_file(identities[earlier], identities[later])) {
                continue;
            }
            snprintf(problem, problem_size, "--%s %s is the file of --%s too: each report needs a file of its own",
                     report_options[later].name, identities[later].path, report_options[earlier].name);
            return false;
        }
    }
    // The report before may give its place to the run's JSON file, the next run's baseline; a
    // report of another form there would leave no baseline behind.
    const file_identity before =
        options.compare_path != nullptr ? identify_file(options.compare_path) : file_identity{};
    for (std::size_t i = 0; i < report_options.size(); ++i) {
        // The JSON report is passed over here, so only a report in another form can clash.
        if (before.path == nullptr || identities[i].path == nullptr || strcmp(report_options[i].name, "json") == 0 ||
            !same_file(before, identities[i])) {
            continue;
        }
        snprintf(problem, problem_size,
                 "--%s %s is the file of --compare: only --json may take the place of the report before",
                 report_options[i].name, identities[i].path);
        return false;
    }
    return true;
}
