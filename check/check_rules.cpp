#include "check_rules.h"

#include <cstdio>

void format_quick_rules(char* out, std::size_t size)
{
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
        length += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}
