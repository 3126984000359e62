// A preload library for the tests (LD_PRELOAD): every thread a program starts
// with pthread_create waits FW_THREAD_START_DELAY_MS milliseconds before its
// start routine runs, as a loaded machine (two busy cores, the sanitizers)
// can start threads late. FW_PROCESS_START_DELAY_MS holds up every program
// it is loaded into that long before its main, as such a machine can start a
// child process late. A test that still passes with both set waits for what
// it checks, not for a time it guessed. Either unset (or 0): no delay.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static create_fn next_create;  // the next definition: libc's, or a sanitizer's interceptor
static long thread_delay_ms;  // read once, before main: the tests change their environment while threads start

static long delay_from(const char* name) {
  const char* text = getenv(name);
  if (!text || !*text) return 0;
  char* end = NULL;
  const long ms = strtol(text, &end, 10);
  return *end == '\0' && ms > 0 && ms <= 60000 ? ms : 0;
}

static void wait_ms(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static create_fn next(void) {
  create_fn f = __atomic_load_n(&next_create, __ATOMIC_ACQUIRE);
  if (!f) {
    f = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    __atomic_store_n(&next_create, f, __ATOMIC_RELEASE);
  }
  return f;
}

__attribute__((constructor)) static void start_delay_init(void) {
  next();
  thread_delay_ms = delay_from("FW_THREAD_START_DELAY_MS");
  wait_ms(delay_from("FW_PROCESS_START_DELAY_MS"));
}

struct delayed_start {
  void* (*routine)(void*);
  void* arg;
};

static void* run_delayed(void* p) {
  const struct delayed_start start = *(struct delayed_start*)p;
  free(p);
  wait_ms(thread_delay_ms);
  return start.routine(start.arg);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
  const create_fn real = next();
  if (!real) return EAGAIN;
  if (thread_delay_ms <= 0) return real(thread, attr, routine, arg);
  struct delayed_start* start = malloc(sizeof *start);
  if (!start) return EAGAIN;
  start->routine = routine;
  start->arg = arg;
  const int status = real(thread, attr, run_delayed, start);
  if (status != 0) free(start);
  return status;
}
