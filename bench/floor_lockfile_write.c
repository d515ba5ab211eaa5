/* The floor for writing a lockfile: the same bytes stored the way the module
 * stores them, with nothing else around it. Each round opens an unnamed
 * file in the target's folder (O_TMPFILE), sets its mode, writes the bytes,
 * flushes them, links the file under a temporary name, renames that over
 * the target and flushes the folder. Prints the seconds of each round, one a
 * line. Usage: floor_lockfile_write BYTES_FILE TARGET ROUNDS */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

/* Links the unnamed file `fd` as `name` in `dir`: through the descriptor
 * itself where the caller may, else through its /proc name. */
static int link_unnamed(int fd, int dir, const char *name) {
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW);
}

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *bytes = malloc(size > 0 ? size : 1);
    if (fread(bytes, 1, size, f) != (size_t)size) return 1;
    fclose(f);

    char *target_copy = strdup(argv[2]), *folder_copy = strdup(argv[2]);
    const char *name = basename(target_copy), *folder = dirname(folder_copy);
    char temp[4096];
    snprintf(temp, sizeof temp, ".%s.tmp-floor", name);
    int rounds = atoi(argv[3]);

    for (int round = 0; round < rounds; ++round) {
        double t0 = now();
        int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (dir < 0 || fd < 0) return 1;
        if (fchown(fd, getuid(), getgid()) != 0 || fchmod(fd, 0644) != 0) return 1;
        if (write_all(fd, bytes, (size_t)size) != 0 || fsync(fd) != 0) return 1;
        if (link_unnamed(fd, dir, temp) != 0) return 1;
        if (renameat(dir, temp, dir, name) != 0) return 1;
        if (close(fd) != 0 || fsync(dir) != 0 || close(dir) != 0) return 1;
        printf("%.9f\n", now() - t0);
    }
    return 0;
}
