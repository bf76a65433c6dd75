// Running a kernel's work as numbered tasks, on R's thread alone or on worker threads.
//
// A task's `work` is plain C++ on raw storage: it may run on any thread, so it never calls R
// (no API, no allocation, no protection stack, no Rcpp handle) and writes only memory the
// kernel owns. Its `consume` runs on R's thread, strictly in task order 0, 1, 2, ..., once the
// task's work is done; that is where results are folded into sums (so every sum keeps its order
// whatever the thread count) and where R objects are made.
//
// R's thread never computes while workers run: it consumes, polls for a user interrupt about
// every 50 ms and draws the progress line. With one thread no thread is started: R's thread
// does work, consume and polling itself, task by task, so a kernel's bits never depend on the
// thread count.
//
// Failures: an exception in a task's work stops further claims; the tasks before it are still
// finished and consumed, every worker leaves the phase, and then that exception is rethrown on
// R's thread, exactly as the one-thread run would have thrown it at that task. An R error or an
// interrupt on R's thread (consume, polling) stops the workers and travels on as r_unwind. On
// either way out the call's Crew joins every worker before the kernel returns, so the error
// reaches R only after all threads have ended; no thread outlives a call, and a forked child
// starts clean.
#ifndef ZELK_COMMON_WORKERS_H
#define ZELK_COMMON_WORKERS_H

#include <cstdint>
#include <memory>

#include "common/ieee.h"

namespace zelk {

class Progress;

// How a call may run, read by the entry point on R's thread before the kernel starts.
struct Plan {
    int threads = 1;            // worker threads allowed; 1 starts none
    bool progress = false;      // draw a progress line for long calls
    // Test hooks: `fail_task` throws std::bad_alloc in that task of every phase (-1: none);
    // `tiny_tasks` cuts the work into the smallest tasks and threads even the smallest call,
    // so that small fields exercise every seam of the split.
    std::int64_t fail_task = -1;
    bool tiny_tasks = false;
};

// The tasks of one phase of a kernel.
struct TaskRun {
    std::int64_t count = 0;   // tasks 0 .. count - 1
    std::int64_t window = 1;  // at most this many tasks are claimed and not yet consumed; a task
                              // owns slot task % window until it is consumed
    int threads = 1;          // threads for this phase (see Crew::threads_for)
    double units = 0;         // progress units each task stands for
};


namespace detail {

struct TaskCalls {
    void* context;
    void (*work)(void* context, std::int64_t task, std::int64_t slot, int worker);
    void (*consume)(void* context, std::int64_t task, std::int64_t slot);
};

struct CrewState;

}  // namespace detail

// The worker threads of one kernel call, shared by all its phases: started when the first
// phase that wants them begins, so a call with several phases pays for starting threads once,
// and stopped and joined when the call ends, on every way out. A phase never leaves a worker
// inside its work when it returns or throws.
class Crew {
public:
    Crew(const Plan& plan, Progress* progress);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    const Plan& plan() const { return plan_; }
    Progress* progress() const { return progress_; }
    // The threads worth using for `tasks` tasks of `work` elementary operations in all: one
    // for work too small to gain from threads, never more than tasks or the plan allows.
    // Threads this call has running already pay off for less work than threads yet to start.
    int threads_for(std::int64_t tasks, double work) const;

    void run(const TaskRun& run, const detail::TaskCalls& calls);

private:
    void start_workers(int count);

    const Plan& plan_;
    Progress* progress_;
    std::unique_ptr<detail::CrewState> state_;
};

// Runs `work(task, slot, worker)` for every task and `consume(task, slot)` after it, in task
// order, on R's thread. `worker` is 0 .. run.threads - 1, for per-worker scratch space.
template <typename Work, typename Consume>
void run_tasks(Crew& crew, const TaskRun& run, Work& work, Consume& consume) {
    struct Both {
        Work* work;
        Consume* consume;
    } both{&work, &consume};
    detail::TaskCalls calls{
        &both,
        [](void* c, std::int64_t task, std::int64_t slot, int worker) {
            (*static_cast<Both*>(c)->work)(task, slot, worker);
        },
        [](void* c, std::int64_t task, std::int64_t slot) {
            (*static_cast<Both*>(c)->consume)(task, slot);
        }};
    crew.run(run, calls);
}

// The same for tasks that write disjoint parts of the kernel's memory and need no consume.
template <typename Work>
void run_tasks(Crew& crew, const TaskRun& run, Work& work) {
    detail::TaskCalls calls{
        &work,
        [](void* c, std::int64_t task, std::int64_t slot, int worker) {
            (*static_cast<Work*>(c))(task, slot, worker);
        },
        nullptr};
    crew.run(run, calls);
}

}  // namespace zelk

#endif
