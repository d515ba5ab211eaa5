/* The floor for extraction: inflate the whole archive in memory with ISA-L,
 * then write every regular file with plain open/write/close, creating each
 * parent directory once. No checks, no limits. Prints the seconds spent
 * inflating and writing. Usage: floor_extract ARCHIVE DEST */
#include <errno.h>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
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

static void make_parents(char *path, size_t dest_len, char *last_parent) {
    char *slash = strrchr(path, '/');
    if (!slash) return;
    *slash = 0;
    if (strcmp(path, last_parent) != 0) {
        for (char *p = path + dest_len + 1; *p; ++p) {
            if (*p == '/') { *p = 0; mkdir(path, 0777); *p = '/'; }
        }
        mkdir(path, 0777);
        strcpy(last_parent, path);
    }
    *slash = '/';
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    FILE *f = fopen(argv[1], "rb");
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *in = malloc(n);
    if (fread(in, 1, n, f) != (size_t)n) return 1;
    fclose(f);
    size_t cap = (size_t)in[n - 4] | (size_t)in[n - 3] << 8 | (size_t)in[n - 2] << 16 | (size_t)in[n - 1] << 24;
    unsigned char *out = malloc(cap + 1);

    double t0 = now();
    struct inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_GZIP;
    st.next_in = in; st.avail_in = n;
    st.next_out = out; st.avail_out = cap + 1;
    if (isal_inflate(&st) != ISAL_DECOMP_OK) return 1;
    size_t total = st.total_out;
    double t1 = now();

    mkdir(argv[2], 0777);
    char path[8192], last_parent[8192] = "";
    size_t dlen = strlen(argv[2]);
    for (size_t pos = 0; pos + 512 <= total;) {
        unsigned char *h = out + pos;
        if (h[0] == 0) break;
        size_t size = strtoull((char *)h + 124, NULL, 8);
        const char *name = (const char *)h;
        const char *first = memchr(name, '/', 100);
        if (first && (h[156] == '0' || h[156] == 0)) {
            snprintf(path, sizeof path, "%s/%.*s", argv[2], (int)(strnlen(name, 100) - (first + 1 - name)), first + 1);
            make_parents(path, dlen, last_parent);
            int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0) return 1;
            if (size && write(fd, h + 512, size) != (ssize_t)size) return 1;
            close(fd);
        }
        pos += 512 + ((size + 511) & ~(size_t)511);
    }
    double t2 = now();
    printf("%.6f %.6f\n", t1 - t0, t2 - t1);
    return 0;
}
