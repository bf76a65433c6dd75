/* A deliberate data race: two threads add to one int without a lock. ThreadSanitizer must
   report it before its silence about the library counts for anything. */
#include <pthread.h>
#include <Rinternals.h>

static int shared_count = 0;

static void* bump(void* arg) {
    (void)arg;
    for (int i = 0; i < 100000; ++i) shared_count = shared_count + 1;
    return NULL;
}

SEXP zelk_canary_race(void) {
    pthread_t a, b;
    pthread_create(&a, NULL, bump, NULL);
    pthread_create(&b, NULL, bump, NULL);
    pthread_join(a, NULL);
    pthread_join(b, NULL);
    return Rf_ScalarInteger(shared_count);
}
