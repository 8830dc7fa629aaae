/* The file accesses a whole-server audit cannot avoid, and nothing else: for every instance and
 * day, open, size, read and close the archive and then the signature (the four system calls the
 * audit makes per file). Prints nothing; run it under /usr/bin/time. It builds for Windows with
 * MinGW too (the C runtime's open, fstat, read and close), for the same floor under Wine.
 *   read_pairs ROOT INSTANCES YEAR
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0 /* Windows: handles are not inherited unless asked */
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

static char buffer[1 << 20];

static int readWhole(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_BINARY);
    if (fd < 0)
        return -1;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && st.st_size <= (off_t)sizeof buffer
             && read(fd, buffer, (size_t)st.st_size) == (ssize_t)st.st_size;
    close(fd);
    return ok ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const int instances = atoi(argv[2]);
    const int year = atoi(argv[3]);
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    char path[4096];
    for (int n = 1; n <= instances; ++n)
        for (int m = 0; m < 12; ++m)
            for (int d = 1; d <= days[m] - (m == 1 && year % 4 != 0); ++d)
                for (int s = 0; s < 2; ++s) {
                    snprintf(path, sizeof path, "%s/D/appsFilesPrivate/c%04d/archive-fiscale-%04d-%02d-%02d.%s", argv[1], n,
                             year, m + 1, d, s ? "sig" : "csv");
                    if (readWhole(path) != 0) {
                        fprintf(stderr, "cannot read %s\n", path);
                        return 1;
                    }
                }
    return 0;
}
