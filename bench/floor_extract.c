/* The floor for extraction: what the work costs with nothing around it.
 * Inflates the archive with ISA-L into one reused 256 KiB buffer, reads the
 * tar stream from it, and writes every regular file with openat, write and
 * close relative to its folder's handle; each folder is made with mkdirat
 * and opened once (handles kept in a table for the whole run). No checks
 * and no limits; names come from the ustar fields, a pax "path" record or a
 * GNU long name. Every handle is closed before the clock stops, as an
 * extraction in a long-lived process must. Prints the seconds spent.
 *
 * Usage: floor_extract ARCHIVE DEST...    (DEST "-": inflate and read only)
 * With several DESTs the archive is extracted into each in turn, as one
 * process of a pool would; the time printed is that of all of them. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <stdint.h>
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

/* Folder handles by relative path: open addressing, never removed. */
#define SLOTS 65536
static char *keys[SLOTS];
static int fds[SLOTS];
static int dest_fd = -1;

static uint64_t hash(const char *s, size_t n) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 1099511628211ULL;
    return h;
}

static int folder(const char *path, size_t n);

/* The handle of the folder holding `path`, and its last component in `name`. */
static int parent_of(const char *path, size_t n, char name[4096]) {
    const char *slash = memrchr(path, '/', n);
    const char *base = slash ? slash + 1 : path;
    size_t len = n - (size_t)(base - path);
    memcpy(name, base, len);
    name[len] = 0;
    return folder(path, slash ? (size_t)(slash - path) : 0);
}

static int folder(const char *path, size_t n) {
    if (n == 0) return dest_fd;
    size_t slot = hash(path, n) & (SLOTS - 1);
    for (; keys[slot]; slot = (slot + 1) & (SLOTS - 1))
        if (strlen(keys[slot]) == n && memcmp(keys[slot], path, n) == 0) return fds[slot];
    char name[4096];
    int parent = parent_of(path, n, name);
    mkdirat(parent, name, 0777);
    int fd = openat(parent, name, O_PATH | O_DIRECTORY);
    if (fd < 0) exit(1);
    keys[slot] = strndup(path, n);
    fds[slot] = fd;
    return fd;
}

/* The tar stream, fed in chunks. */
enum { HEADER, DATA, PAD, END };
static int state = HEADER;
static unsigned char header[512];
static size_t header_fill;
static uint64_t left, pad;
static int out_fd = -1;
static char record[1 << 20];
static size_t record_len;
static int collecting; /* 'L' or 'x' while their data is read */
static int have_long_name, have_pax_path;
static char name_buf[1 << 20];

static void start_member(void) {
    uint64_t size = strtoull((char *)header + 124, NULL, 8);
    char kind = (char)header[156];
    left = size;
    pad = (512 - size % 512) % 512;
    state = DATA;
    if (kind == 'L' || kind == 'x') {
        collecting = kind;
        record_len = 0;
        return;
    }
    const char *name;
    size_t n;
    if (have_long_name || have_pax_path) {
        name = name_buf;
        n = strlen(name_buf);
    } else if (memcmp(header + 257, "ustar\0", 6) == 0 && header[345]) {
        n = (size_t)snprintf(name_buf, sizeof name_buf, "%.155s/%.100s", (char *)header + 345, (char *)header);
        name = name_buf;
    } else {
        name = (char *)header;
        n = strnlen(name, 100);
    }
    have_long_name = have_pax_path = 0;
    const char *first = memchr(name, '/', n);
    if (!first || dest_fd < 0) return;
    const char *rest = first + 1;
    size_t rest_n = n - (size_t)(rest - name);
    if (rest_n && rest[rest_n - 1] == '/') --rest_n;
    if (kind == '5') {
        if (rest_n) folder(rest, rest_n);
    } else if ((kind == '0' || kind == 0) && rest_n) {
        char file[4096];
        int dir = parent_of(rest, rest_n, file);
        out_fd = openat(dir, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out_fd < 0) exit(1);
    }
}

static void end_member(void) {
    if (out_fd >= 0) close(out_fd);
    out_fd = -1;
    if (collecting == 'L') {
        memcpy(name_buf, record, record_len);
        name_buf[record_len] = 0;
        have_long_name = 1;
    } else if (collecting == 'x') {
        for (size_t at = 0; at < record_len;) {
            size_t length = strtoull(record + at, NULL, 10);
            char *eq = memchr(record + at, '=', length);
            char *space = memchr(record + at, ' ', length);
            if (!length || !eq || !space) break;
            if (eq - space == 5 && memcmp(space + 1, "path", 4) == 0) {
                size_t vlen = (size_t)(record + at + length - 1 - (eq + 1));
                memcpy(name_buf, eq + 1, vlen);
                name_buf[vlen] = 0;
                have_pax_path = 1;
            }
            at += length;
        }
    }
    collecting = 0;
}

static void feed(const unsigned char *p, size_t n) {
    while (n > 0 && state != END) {
        if (state == HEADER) {
            size_t take = 512 - header_fill < n ? 512 - header_fill : n;
            memcpy(header + header_fill, p, take);
            header_fill += take, p += take, n -= take;
            if (header_fill < 512) return;
            header_fill = 0;
            if (header[0] == 0) {
                state = END;
                return;
            }
            start_member();
        } else if (state == DATA) {
            size_t take = left < n ? (size_t)left : n;
            if (out_fd >= 0) {
                for (size_t done = 0; done < take;) {
                    ssize_t w = write(out_fd, p + done, take - done);
                    if (w <= 0) exit(1);
                    done += (size_t)w;
                }
            } else if (collecting) {
                memcpy(record + record_len, p, take);
                record_len += take;
            }
            left -= take, p += take, n -= take;
            if (left == 0) {
                end_member();
                state = pad ? PAD : HEADER;
            }
        } else {
            size_t take = pad < n ? (size_t)pad : n;
            pad -= take, p += take, n -= take;
            if (pad == 0) state = HEADER;
        }
    }
}

static void extract(unsigned char *in, long n, const char *dest) {
    static unsigned char out[256 * 1024];
    state = HEADER;
    header_fill = 0;
    collecting = have_long_name = have_pax_path = 0;
    dest_fd = -1;
    if (strcmp(dest, "-") != 0) {
        mkdir(dest, 0777);
        dest_fd = open(dest, O_PATH | O_DIRECTORY);
        if (dest_fd < 0) exit(1);
    }
    struct inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_GZIP;
    st.next_in = in;
    st.avail_in = (uint32_t)n;
    while (state != END && st.block_state != ISAL_BLOCK_FINISH) {
        st.next_out = out;
        st.avail_out = sizeof out;
        if (isal_inflate(&st) != ISAL_DECOMP_OK) exit(1);
        feed(out, sizeof out - st.avail_out);
    }
    for (size_t i = 0; i < SLOTS; ++i) {
        if (!keys[i]) continue;
        close(fds[i]);
        free(keys[i]);
        keys[i] = NULL;
    }
    if (dest_fd >= 0) close(dest_fd);
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *in = malloc((size_t)n);
    if (fread(in, 1, (size_t)n, f) != (size_t)n) return 1;
    fclose(f);

    double t0 = now();
    for (int i = 2; i < argc; ++i) extract(in, n, argv[i]);
    printf("%.6f\n", now() - t0);
    return 0;
}
