// One rule's outcome as every report gives it: its name, the verdict, a line of text (the figures,
// or what failed) and the figures by name for JUnit's properties and for JSON.
#pragma once

#include <array>
#include <cstddef>

enum class verdict { pass, fail, not_run };

/// One figure: `name` says its unit ("p50_ms", "intervals"), as a JUnit property's name.
struct figure {
    const char* name = nullptr;
    double value = 0;
};

constexpr std::size_t figures_max = 10;
constexpr std::size_t detail_size = 360;

struct rule_result {
    const char* name = nullptr;  ///< "bytes", "period-3", ...
    verdict outcome = verdict::not_run;
    char detail[detail_size] = {};  ///< the figures, or the reason it failed or did not run
    std::array<figure, figures_max> figures{};
    std::size_t figure_count = 0;
    double seconds = 0;           ///< how long it ran
    double protocol_seconds = 0;  ///< of that, the waiting the protocol itself demands
};

/// Adds a figure; beyond figures_max it is dropped.
inline void add_figure(rule_result* result, const char* name, double value)
{
    if (result->figure_count < figures_max) {
        result->figures[result->figure_count++] = figure{name, value};
    }
}

/// Sets the verdict and the detail, printf-style (cut to detail_size).
void set_outcome(rule_result* result, verdict outcome, const char* format, ...) __attribute__((format(printf, 3, 4)));
