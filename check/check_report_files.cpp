#include "check_report_files.h"

#include "check_text_escape.h"
#include "text_escape.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// Room for the longest document of any form.
char file_text[report_room_max()];
char report_text[text_report_size];

// The errno of a write that failed, 0 when all was written.
int write_all(int fd, const text_buffer& text)
{
    std::size_t done = 0;
    while (done < text.length) {
        const ssize_t wrote = write(fd, text.data + done, text.length - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return wrote < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// Closes a file that gets no document; one this run made is taken away, so that nothing is left
// where the check stopped before it could write one.
void give_up(report_file* file)
{
    if (file->fd < 0) {
        return;
    }
    if (file->place.created) {
        output_file_remove(file->fd, file->place);
    }
    close(file->fd);
    file->fd = -1;
    output_place_close(&file->place);
}

// Every file given up; false, for the caller to return.
bool give_up_all(std::span<report_file> files)
{
    give_up_report_files(files);
    return false;
}

}  // namespace

std::array<report_file, report_formats.size()> asked_report_files(const check_options& options)
{
    std::array<report_file, report_formats.size()> files{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].path = options.report_paths[i];
        files[i].format = &report_formats[i];
    }
    return files;
}

bool make_report_files(std::span<report_file> files)
{
    for (report_file& file : files) {
        if (file.path == nullptr) {
            continue;
        }
        output_refusal refusal;
        file.fd = output_file_reach(file.path, &refusal, &file.place);
        if (file.fd < 0) {
            char text[512];
            format_output_refusal(text, sizeof text, file.path, refusal);
            fprintf(stderr, "kvo-check: cannot make %s: %s\n", shown(file.path).text, text);
            return give_up_all(files);
        }
    }
    for (const report_file& file : files) {
        if (file.fd >= 0 && !output_file_claim(file.fd)) {
            fprintf(stderr, "kvo-check: cannot make %s: %s\n", shown(file.path).text, strerror(errno));
            return give_up_all(files);
        }
    }
    return true;
}


bool write_report_file(report_file* file, const finished_run& run)
{
    if (file->fd < 0) {
        return true;
    }
    text_buffer text = text_on(file_text, file->format->room);
    file->format->exporter(&text, run);
    int error = text.cut ? EFBIG : write_all(file->fd, text);
    // The close can fail too (a disk of the network's, full): taken away before it, in the
    // directory it was made in, as long as its name there still names it.
    const int written_fd = dup(file->fd);
    if (close(file->fd) != 0 && error == 0) {
        error = errno;
    }
    file->fd = -1;
    const bool removed = error != 0 && written_fd >= 0 && output_file_remove(written_fd, file->place);
    if (written_fd >= 0) {
        close(written_fd);
    }
    output_place_close(&file->place);
    if (error == 0) {
        return true;
    }
    fprintf(stderr, "kvo-check: %s could not be written whole (%s)%s\n", shown(file->path).text, strerror(error),
            removed ? ": removed" : "");
    return false;
}


void give_up_report_files(std::span<report_file> files)
{
    for (report_file& file : files) {
        give_up(&file);
    }
}

bool write_text_report(const finished_run& run)
{
    text_buffer report = text_on(report_text, sizeof report_text);
    export_text(&report, run);
    const int error = report.cut ? EFBIG : write_all(STDOUT_FILENO, report);
    if (error != 0) {
        fprintf(stderr, "kvo-check: the report on standard output could not be written whole (%s)\n",
                strerror(error));
        return false;
    }
    return true;
}
