/*
 * Reads a JSON report in one pass with a small recursive reader, building no tree: read_old_report
 * puts a cursor on the text, read_top picks the members it knows by key, hands each rule to
 * read_rule and has skip_value pass over the others. The readers share that one json_reader, whose
 * first fault sticks and ends the input for them, so they unwind without a check after each call.
 * What was read counts once read_old_report has looked at the problem, at is_ours and at
 * has_quick, in that order.
 */
#include "check_old_report.h"

#include "check_stats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Deeper than any report of ours: a file nested beyond it is not one.
constexpr int depth_most = 8;

// Beyond the longest run (a week) in milliseconds: no sample of ours is as large, and sums of such
// samples stay far inside a double.
constexpr double sample_most_ms = 1e9;

// A JSON text read from its start; `problem` set at the first fault, after which nothing more
// is read.
struct json_reader {
    // The next byte to read. It equals end at the end of the text and also after a fault, so only
    // problem tells the two apart.
    const char* at;
    const char* end;
    const char* problem = nullptr;
};

// The innermost reader fails first and knows best; the vaguer reasons its callers then give are
// dropped. Moving the cursor to the end makes take and read_word find nothing more, which ends the
// loops.
void fail(json_reader* r, const char* why)
{
    if (r->problem == nullptr) {
        r->problem = why;
    }
    r->at = r->end;
}

void skip_space(json_reader* r)
{
    while (r->at < r->end && (*r->at == ' ' || *r->at == '\n' || *r->at == '\r' || *r->at == '\t')) {
        ++r->at;
    }
}

// False is no fault yet: the cursor has passed white space at most, and the caller may try
// something else or call fail.
bool take(json_reader* r, char c)
{
    skip_space(r);
    if (r->at < r->end && *r->at == c) {
        ++r->at;
        return true;
    }
    return false;
}

// A string's text as it stands between its quotes, escapes left as they are, into `out` (cut to
// its room, which a comparison then tells apart). False at a fault.
bool read_string(json_reader* r, char* out, std::size_t size)
{
    if (!take(r, '"')) {
        fail(r, "a string was expected");
        return false;
    }
    std::size_t length = 0;
    while (r->at < r->end && *r->at != '"') {
        // An escape is two bytes taken together, so the quote in \" does not end the string.
        const bool escape = *r->at == '\\';
        for (int k = 0; k < (escape ? 2 : 1) && r->at < r->end; ++k, ++r->at) {
            if (static_cast<unsigned char>(*r->at) < 0x20) {
                fail(r, "a control byte in a string");
                return false;
            }
            // Keeps one byte for the NUL, so a room of 8 holds 7 characters. Bytes beyond the room
            // are still read and checked, which leaves the cursor at the closing quote whatever
            // the size.
            if (length + 1 < size) {
                out[length++] = *r->at;
            }
        }
    }
    if (size > 0) {
        out[length] = '\0';
    }
    if (r->at >= r->end) {
        fail(r, "a string without its end");
        return false;
    }
    ++r->at;
    return true;
}

// The digits at `at`, before `end`: where they stop.
const char* past_digits(const char* at, const char* end)
{
    while (at < end && *at >= '0' && *at <= '9') {
        ++at;
    }
    return at;
}

// How long JSON's own number at `at` is: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; 0 when
// none is there. strtod alone would take "nan", "inf" and hex as well.
std::size_t json_number_length(const char* at, const char* end)
{
    const char* p = at < end && *at == '-' ? at + 1 : at;
    const char* const integer = p;
    // A leading 0 stands alone: for 012 the length is 1, and the caller then meets a 1 where a
    // comma or a closing bracket has to be.
    p = p < end && *p == '0' ? p + 1 : past_digits(p, end);
    if (p == integer) {
        return 0;
    }
    if (p < end && *p == '.') {
        const char* const fraction = p + 1;
        p = past_digits(fraction, end);
        if (p == fraction) {
            return 0;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        exponent += exponent < end && (*exponent == '+' || *exponent == '-') ? 1 : 0;
        p = past_digits(exponent, end);
        if (p == exponent) {
            return 0;
        }
    }
    return static_cast<std::size_t>(p - at);
}

// A number of JSON's form that a double holds: 1e999, which no report of ours writes, is refused
// rather than taken as infinity.
bool read_number(json_reader* r, double* value)
{
    skip_space(r);
    const std::size_t length = json_number_length(r->at, r->end);
    // strtod wants a NUL and must not read past the length just checked, hence the copy; a number
    // of 64 characters or more is refused.
    char digits[64];
    if (length == 0 || length >= sizeof digits) {
        fail(r, "a number was expected");
        return false;
    }
    memcpy(digits, r->at, length);
    digits[length] = '\0';
    *value = strtod(digits, nullptr);
    if (!std::isfinite(*value)) {
        fail(r, "a number beyond a double's range");
        return false;
    }
    r->at += length;
    return true;
}

// Matches the start of what is there, so truex passes as true and leaves the x for the caller's
// next take to refuse. The length is compared first to keep strncmp within the text.
bool read_word(json_reader* r, const char* word)
{
    skip_space(r);
    const std::size_t length = strlen(word);
    if (static_cast<std::size_t>(r->end - r->at) >= length && strncmp(r->at, word, length) == 0) {
        r->at += length;
        return true;
    }
    return false;
}

void skip_value(json_reader* r, int depth);

// The members of an object, each key given to `member`, which reads the value or skips it.
template <typename Member>
void read_object(json_reader* r, int depth, Member member)
{
    // The depth is this object's own, 1 for the document's. It is looked at before anything inside
    // is read, so a long run of opening brackets ends after depth_most levels instead of using up
    // the stack.
    if (depth > depth_most || !take(r, '{')) {
        fail(r, depth > depth_most ? "nested too deep" : "an object was expected");
        return;
    }
    if (take(r, '}')) {
        return;
    }
    // Once a comma is taken a member has to follow, so {"a":1,} fails at its closing brace.
    do {
        // A longer key is cut to 31 characters, still more than the names compared with it here,
        // so it cannot pass for one of them.
        char key[32];
        if (!read_string(r, key, sizeof key) || !take(r, ':')) {
            fail(r, "a member was expected");
            return;
        }
        member(key);
    } while (r->problem == nullptr && take(r, ','));
    if (!take(r, '}')) {
        fail(r, "an object without its end");
    }
}

// Like read_object but without keys: element has to consume one value or call fail.
template <typename Element>
void read_array(json_reader* r, int depth, Element element)
{
    if (depth > depth_most || !take(r, '[')) {
        fail(r, depth > depth_most ? "nested too deep" : "an array was expected");
        return;
    }
    if (take(r, ']')) {
        return;
    }
    do {
        element();
    } while (r->problem == nullptr && take(r, ','));
    if (!take(r, ']')) {
        fail(r, "an array without its end");
    }
}

// The depth is that of the object or array the value stands in, hence the + 1 for a nested one. A
// skipped value is read by the same rules as a wanted one, so a malformed one refuses the whole
// report.
void skip_value(json_reader* r, int depth)
{
    skip_space(r);
    if (r->at >= r->end) {
        fail(r, "a value was expected");
        return;
    }
    char ignored[8];
    double number = 0;
    switch (*r->at) {
    case '{':
        read_object(r, depth + 1, [&](const char*) { skip_value(r, depth + 1); });
        return;
    case '[':
        read_array(r, depth + 1, [&] { skip_value(r, depth + 1); });
        return;
    case '"':
        read_string(r, ignored, sizeof ignored);
        return;
    default:
        // What is none of the three words has to be a number, and read_number gives the reason if
        // it is not.
        if (!read_word(r, "true") && !read_word(r, "false") && !read_word(r, "null")) {
            read_number(r, &number);
        }
    }
}

bool read_bool(json_reader* r, bool* value)
{
    if (read_word(r, "true")) {
        *value = true;
        return true;
    }
    if (read_word(r, "false")) {
        *value = false;
        return true;
    }
    fail(r, "true or false was expected");
    return false;
}

void read_rule(json_reader* r, old_rule* rule)
{
    // Gathered here and written to the rule after the object's end, so the order of its members
    // does not matter.
    running_stats samples;
    bool samples_read = false;
    // Depths count from the document at 1: its rules array is 2, a rule 3 and its samples 4.
    read_object(r, 3, [&](const char* key) {
        if (strcmp(key, "name") == 0) {
            read_string(r, rule->name, sizeof rule->name);
        } else if (strcmp(key, "samples_ms") == 0) {
            // Twice would merge two lists into figures of neither.
            if (samples_read) {
                fail(r, "a rule's samples given twice");
                return;
            }
            samples_read = true;
            read_array(r, 4, [&] {
                double value = 0;
                if (!read_number(r, &value)) {
                    return;
                }
                if (value < 0 || value > sample_most_ms) {
                    fail(r, "a sample below 0 or beyond a week");
                    return;
                }
                add_sample(&samples, value);
            });
        } else {
            skip_value(r, 3);
        }
    });
    rule->samples = samples.count;
    rule->mean_ms = running_mean(samples);
    rule->deviation_ms = running_deviation(samples);
}

void read_top(json_reader* r, old_report* report, bool* is_ours)
{
    read_object(r, 1, [&](const char* key) {
        if (strcmp(key, "program") == 0) {
            // Zeroed first: at a fault read_string may return without writing the NUL, and the
            // strcmp below runs all the same.
            char program[16] = "";
            read_string(r, program, sizeof program);
            *is_ours = strcmp(program, "kvo-check") == 0;
        } else if (strcmp(key, "report_format") == 0) {
            double format = 0;
            read_number(r, &format);
            // -1 stands for a number that is not whole or not from 1 to 1000, such as 1.5, while 0
            // remains for no format given. The range is tested before the cast, as a double
            // outside int's range has no defined conversion.
            report->format =
                format >= 1 && format <= 1000 && std::floor(format) == format ? static_cast<int>(format) : -1;
        } else if (strcmp(key, "version") == 0) {
            read_string(r, report->version, sizeof report->version);
        } else if (strcmp(key, "board") == 0) {
            read_string(r, report->board, sizeof report->board);
        } else if (strcmp(key, "way") == 0) {
            read_string(r, report->way, sizeof report->way);
        } else if (strcmp(key, "road") == 0) {
            read_string(r, report->road, sizeof report->road);
        } else if (strcmp(key, "quick") == 0) {
            report->has_quick = read_bool(r, &report->quick);
        } else if (strcmp(key, "rules") == 0) {
            read_array(r, 2, [&] {
                if (report->rule_count == report->rules.size()) {
                    fail(r, "more rules than this version has");
                    return;
                }
                read_rule(r, &report->rules[report->rule_count++]);
            });
        } else {
            skip_value(r, 1);
        }
    });
}

}  // namespace

// The report is cleared first and filled as the text is read, so after a false return it may hold
// a part of the figures.
bool read_old_report(const char* text, std::size_t length, old_report* report, char* problem, std::size_t size)
{
    *report = old_report{};
    json_reader r{text, text + length};
    bool is_ours = false;
    read_top(&r, report, &is_ours);
    skip_space(&r);
    if (r.problem == nullptr && r.at != r.end) {
        r.problem = "more after the document's end";
    }
    // A fault in the JSON is told first, since after one the members not yet read would look
    // absent.
    if (r.problem != nullptr) {
        snprintf(problem, size, "not a JSON report of kvo-check's: %s", r.problem);
        return false;
    }
    if (!is_ours) {
        snprintf(problem, size, "not a report of kvo-check's (no \"program\": \"kvo-check\")");
        return false;
    }
    if (!report->has_quick) {
        snprintf(problem, size, "not a JSON report of kvo-check's: no \"quick\", whether it was a quick run");
        return false;
    }
    return true;
}
