// Shortens the pauses of a test binary (not of the program it drives) to find tests that
// lean on a fixed pause instead of waiting for what the screen shows:
//   gcc -O2 -shared -fPIC -o /tmp/short_pauses.so tools/short_pauses.c -ldl
//   LD_PRELOAD=/tmp/short_pauses.so ctest --test-dir build -L gui -j12
// Every relative sleep of SHRINK_FROM_MS (180) ms or more in a process whose name ends in
// "_tests" lasts a fifth as long, at least 30 ms; the pauses that pace input stay.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <stdlib.h>
#include <time.h>
extern char* program_invocation_short_name;
static int scaled(void) {
    static int v = -1;
    if (v < 0) {
        const char* n = program_invocation_short_name;
        size_t l = strlen(n);
        v = l > 6 && strcmp(n + l - 6, "_tests") == 0;
    }
    return v;
}
static void shrink(struct timespec* t) {
    long long ns = (long long)t->tv_sec * 1000000000LL + t->tv_nsec;
    long long floor = atoll(getenv("SHRINK_FROM_MS") ? getenv("SHRINK_FROM_MS") : "180") * 1000000LL;
    if (ns >= floor) { ns /= 5; if (ns < 30000000LL) ns = 30000000LL; }
    t->tv_sec = ns / 1000000000LL; t->tv_nsec = ns % 1000000000LL;
}
int nanosleep(const struct timespec* req, struct timespec* rem) {
    static int (*real)(const struct timespec*, struct timespec*);
    if (!real) real = dlsym(RTLD_NEXT, "nanosleep");
    struct timespec t = *req;
    if (scaled()) shrink(&t);
    return real(&t, rem);
}
int clock_nanosleep(clockid_t c, int flags, const struct timespec* req, struct timespec* rem) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (!real) real = dlsym(RTLD_NEXT, "clock_nanosleep");
    struct timespec t = *req;
    if (!(flags & TIMER_ABSTIME) && scaled()) shrink(&t);
    return real(c, flags, &t, rem);
}
