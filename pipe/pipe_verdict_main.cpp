// pipe-verdict: the programs' verdict on the run command's pipes, for tools/kvo-led-run, a shell
// script that judges none of them itself and says each refusal in its own words.
// Usage: pipe-verdict PATH [PATH]
// One line for each PATH, then, for two, one for the pair: the name of the fault (pipe_ends.h),
// "none" when the path may be used; after foreign_owner the uid of the owner, after open_to_others
// the mode, as stat -c %a shows it. Each path is reached and judged as reach_pipe_end does for
// the programs, as a write end and as a read end: one program writes each pipe, the other reads
// it. A missing path is "missing", for the run command to make. The pair is "same_fifo" when the
// two reach one FIFO (judge_end_pair) or are one text, missing or not. One rule is the run
// command's own and not the programs': its pipes are FIFOs, which it makes or finds, and what the
// programs would take besides (a terminal, a socket) is "not_a_fifo" (a board on a serial line is
// --device's). Exits with 0 once it has said the verdicts, 1 when they could not be written, and
// exit_status_usage for a command line of no path or more than two.
#include "kvo_exit_status.h"
#include "pipe_ends.h"
#include "pipe_io.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

struct fault_name {
    pipe_fault fault;
    const char* name;
};

// The enumerators' own names, the words the run command reads; a directory is one of the paths
// that are no pipe, and the run command says them alike.
constexpr std::array<fault_name, 13> fault_names{{
    {pipe_fault::none, "none"},
    {pipe_fault::cannot_open, "cannot_open"},
    {pipe_fault::missing, "missing"},
    {pipe_fault::no_descriptors, "no_descriptors"},
    {pipe_fault::no_proc, "no_proc"},
    {pipe_fault::not_a_pipe, "not_a_pipe"},
    {pipe_fault::directory, "not_a_pipe"},
    {pipe_fault::foreign_owner, "foreign_owner"},
    {pipe_fault::open_to_others, "open_to_others"},
    {pipe_fault::foreign_link, "foreign_link"},
    {pipe_fault::replaced, "replaced"},
    {pipe_fault::same_fifo, "same_fifo"},
    {pipe_fault::held, "held"},
}};

constexpr bool names_in_enum_order()
{
    for (std::size_t i = 0; i < fault_names.size(); ++i) {
        if (static_cast<std::size_t>(fault_names[i].fault) != i) {
            return false;
        }
    }
    return fault_names.back().fault == pipe_fault::held;
}
static_assert(names_in_enum_order(), "a name for every fault, in the enum's order");

const char* name_of(pipe_fault fault)
{
    for (const fault_name& row : fault_names) {
        if (row.fault == fault) {
            return row.name;
        }
    }
    return "cannot_open";
}

// What one path is, once judged: the end as reached (O_PATH, -1 when refused or missing), and the
// verdict with what it was judged on.
struct judged_end {
    int object;
    pipe_fault fault;
    struct stat reached;
};

// The verdict of both programs: the writer's first, which holds an end to every rule the reader's
// does, and more.
judged_end judge_path(const char* path)
{
    judged_end end{-1, pipe_fault::none, {}};
    for (const pipe_end_kind kind : {pipe_end_kind::write, pipe_end_kind::read}) {
        end.object = reach_pipe_end(path, kind, &end.fault, &end.reached);
        if (end.object < 0) {
            return end;
        }
        if (kind == pipe_end_kind::write) {
            io_close(end.object);
        }
    }
    return end;
}

void say_verdict(const judged_end& end)
{
    if (end.fault == pipe_fault::none && !S_ISFIFO(end.reached.st_mode)) {
        printf("not_a_fifo\n");
    } else if (end.fault == pipe_fault::foreign_owner) {
        printf("%s %u\n", name_of(end.fault), static_cast<unsigned>(end.reached.st_uid));
    } else if (end.fault == pipe_fault::open_to_others) {
        printf("%s %o\n", name_of(end.fault), static_cast<unsigned>(end.reached.st_mode & 07777));
    } else {
        printf("%s\n", name_of(end.fault));
    }
}

// Two paths of one text are one FIFO too, made or not: the run command would make one for both.
pipe_fault judge_pair(const char* first_path, const judged_end& first, const char* second_path,
                      const judged_end& second)
{
    if (strcmp(first_path, second_path) == 0) {
        return pipe_fault::same_fifo;
    }
    if (first.object < 0 || second.object < 0) {
        return pipe_fault::none;
    }
    return judge_end_pair(first.reached, second.reached);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        fputs("Usage: pipe-verdict PATH [PATH]\n", stderr);
        return exit_status_usage;
    }
    std::array<judged_end, 2> ends{};
    for (int i = 1; i < argc; ++i) {
        ends[i - 1] = judge_path(argv[i]);
        say_verdict(ends[i - 1]);
    }
    if (argc == 3) {
        printf("%s\n", name_of(judge_pair(argv[1], ends[0], argv[2], ends[1])));
    }
    for (int i = 1; i < argc; ++i) {
        if (ends[i - 1].object >= 0) {
            io_close(ends[i - 1].object);
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
