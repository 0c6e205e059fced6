/*
 * Answers from the rows of check_rules which rules a set of options runs, about how long one
 * takes, and how the quick ones read as a list.
 */
#include "check_rules.h"

#include "check_options.h"

#include <cstdio>

void format_quick_rules(char* out, std::size_t size)
{
    // Counted beforehand to place the "and": bytes, order, alternation, period-1, period-3 and
    // stray.
    std::size_t quick = 0;
    for (const check_rule& rule : check_rules) {
        quick += rule.quick && !rule.long_run ? 1 : 0;
    }
    std::size_t length = 0;
    std::size_t given = 0;
    out[0] = '\0';
    for (const check_rule& rule : check_rules) {
        if (!rule.quick || rule.long_run || length >= size) {
            continue;
        }
        ++given;
        const char* const before = given == 1 ? "" : given == quick ? " and " : ", ";
        const int wrote = snprintf(out + length, size - length, "%s%s", before, rule.name);
        // snprintf returns the uncut length, so a cut name ends the list.
        length += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

bool rule_selected(const check_rule& rule, const check_options& options)
{
    // The long-run row is quick, so --quick keeps it when --for is given.
    return (rule.quick || !options.quick) && (!rule.long_run || options.for_us > 0);
}

double rule_nominal_seconds(const check_rule& rule, const check_options& options)
{
    if (rule.long_run) {
        return static_cast<double>(options.for_us) / 1e6;
    }
    return options.quick ? rule.quick_nominal_s : rule.nominal_s;
}
