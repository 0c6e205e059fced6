#include "check_duration.h"

namespace {

// The unit's length in seconds and its rank (h before m before s); 0 for no unit.
long long unit_seconds(char unit, int* rank)
{
    switch (unit) {
    case 'h':
        *rank = 3;
        return 3600;
    case 'm':
        *rank = 2;
        return 60;
    case 's':
        *rank = 1;
        return 1;
    default:
        return 0;
    }
}

}  // namespace

bool parse_duration(const char* text, long long* us)
{
    long long total_s = 0;
    int last_rank = 4;
    const char* at = text;
    do {
        long long value = 0;
        const char* const digits = at;
        // Digits enough for a week in seconds, and no more: the sum cannot overflow.
        while (*at >= '0' && *at <= '9' && at - digits < 7) {
            value = value * 10 + (*at++ - '0');
        }
        int rank = 0;
        const long long seconds = unit_seconds(*at, &rank);
        if (at == digits || seconds == 0 || rank >= last_rank) {
            return false;
        }
        last_rank = rank;
        total_s += value * seconds;
        ++at;
    } while (*at != '\0');
    if (total_s < 1 || total_s * 1'000'000 > duration_most_us) {
        return false;
    }
    *us = total_s * 1'000'000;
    return true;
}
