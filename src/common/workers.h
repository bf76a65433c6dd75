// Running a kernel's work as numbered tasks, on R's thread alone or on worker threads.
//
// A task's `work` is plain C++ on raw storage: it may run on any thread, so it never calls R
// (no API, no allocation, no protection stack, no Rcpp handle) and writes only memory the
// kernel owns. Its `consume` runs on R's thread, strictly in task order 0, 1, 2, ..., once the
// task's work is done; that is where results are folded into sums (so every sum keeps its order
// whatever the thread count) and where R objects are made.
//
// R's thread never computes while workers run: it consumes, polls for a user interrupt about
// every 50 ms and draws the progress line. A kernel whose consume is plain C++ too (a fold into
// its own memory, no R) has the workers fold instead (run_tasks_folding): still in task order,
// one task at a time, each by whichever worker finds the oldest unfolded task done, so that R's
// thread, a 16th thread on 15 cores, does not take a core from the workers. With one thread no
// thread is started: R's thread does work, consume and polling itself, task by task, so a
// kernel's bits never depend on the thread count.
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
#include <string>

#include "common/ieee.h"

namespace zelk {

class Progress;
class MemoryGate;

// Faults a test can plant, read from the environment by the entry point in one place
// (entry/run_settings.h) and acted on here and nowhere else but the task cutting:
//   fail_tasks   those tasks of every phase throw: std::bad_alloc when one is named, else a
//                std::runtime_error "planted failure in task k", the lower ones a little later
//                than the higher, so that with threads a later task fails first;
//   tiny_tasks   the work is cut into the smallest tasks and threaded however small it is, so
//                that small fields exercise every seam of the split;
//   thread_limit the system refuses every worker thread after the first `thread_limit` (-1:
//                none refused), as it does under a process or memory limit;
//   phase_times  each phase's tasks, threads and wall time written to stderr, for measuring,
//                and for a threaded phase each worker's tasks and times and R's thread's time
//                in consume (or the workers' in fold, and the tasks done out of order);
//   gate         a file that holds a call in progress, so that a test never has to guess how
//                long a field takes: each phase appends "started <tasks>" to gate + ".started"
//                as it begins, and task k of a phase waits until the gate file lets more than
//                k tasks of it run (a missing or empty file lets none). The file holds one
//                number for every phase, or a list of them separated by blanks: the i-th for
//                the i-th phase this process starts under the gate (the i-th line of
//                .started, when one process writes it), the last one for every phase after the
//                list. R's thread polls for Ctrl-C and draws progress while tasks wait.
//   memory_available  not acted on here: the memory check's stand-in for the system's answer.
struct TestHooks {
    static constexpr int kMaxFailTasks = 4;
    std::int64_t fail_tasks[kMaxFailTasks] = {-1, -1, -1, -1};
    int fail_count = 0;
    bool tiny_tasks = false;
    int thread_limit = -1;
    bool phase_times = false;
    std::string gate;
    // The bytes the system is taken to have for the call (the memory check of
    // entry/analysis_points.cpp reads this instead of the system's answer); -1: the system's answer.
    double memory_available = -1;
};

// How a call may run, read by the entry point on R's thread before the kernel starts.
struct RunSettings {
    int threads = 1;            // worker threads allowed; 1 starts none
    bool progress = false;      // draw a progress line for long calls
    TestHooks hooks;
    // Checks what a kernel will allocate before it allocates it (common/scratch.h); null: no
    // check. Set by the field analysis entry points, never by the exact ones.
    const MemoryGate* memory = nullptr;
};

// The one thread decision of a phase: taken once, by Crew::decide, when the phase is planned,
// and handed down to all that depends on it: the cutting of its work into tasks
// (field/work_grid.h) and its run (Crew::phase). Nothing asks again.
struct ThreadDecision {
    int threads = 1;      // threads the phase may use; 1: R's thread alone, no thread starts
    bool tiny = false;    // the test hook tiny_tasks: cut into the smallest tasks
    double work = 0;      // the elementary operations it was taken for
};

// The tasks of one phase of a kernel.
struct TaskRun {
    std::int64_t count = 0;   // tasks 0 .. count - 1
    std::int64_t window = 1;  // at most this many tasks are claimed and not yet consumed; a task
                              // owns slot task % window until it is consumed
    int threads = 1;          // the decision's threads, no more than there are tasks
    double units = 0;         // progress units each task stands for
    // run_tasks_folding: task t is folded after task t - chains, in task order within each
    // chain t % chains, the chains independently of each other (1: all in task order).
    std::int64_t chains = 1;
};


namespace detail {

struct TaskCalls {
    void* context;
    void (*work)(void* context, std::int64_t task, std::int64_t slot, int worker);
    void (*consume)(void* context, std::int64_t task, std::int64_t slot);
    // run_tasks_folding's instead of consume: fold(task, place) folds what the task's work left
    // in place `place`; it calls nothing of R.
    void (*fold)(void* context, std::int64_t task, std::int64_t place) = nullptr;
};

struct CrewState;

}  // namespace detail

// The worker threads of one kernel call, shared by all its phases: started when the first
// phase that wants them begins, so a call with several phases pays for starting threads once,
// and stopped and joined when the call ends, on every way out. A phase never leaves a worker
// inside its work when it returns or throws.
class Crew {
public:
    Crew(const RunSettings& settings, Progress* progress);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    Progress* progress() const { return progress_; }
    // The thread decision of a phase of `work` elementary operations: one thread when it is
    // too small to gain from threads (threads this call has running already pay off for less
    // work than threads yet to start), else what the settings allow and the system granted.
    ThreadDecision decide(double work) const;

    // The run of a phase of `tasks` tasks under its decision: its threads (as many as it has
    // tasks at most), its window of slots and its progress units per task. `slot_bytes` is
    // what one task's slot holds until it is consumed; 0 for a phase without consumption,
    // whose tasks write disjoint parts of the kernel's memory. `folding`: for
    // run_tasks_folding, whose tasks write places of slot_bytes, run.window + run.threads of
    // them, all counted in the same budget.
    TaskRun phase(std::int64_t tasks, const ThreadDecision& decided, double slot_bytes,
                  bool folding = false) const;

    void run(const TaskRun& run, const detail::TaskCalls& calls);

private:
    void start_workers(int count);
    void report_refusal() const;

    const RunSettings& settings_;
    Progress* progress_;
    std::unique_ptr<detail::CrewState> state_;
    // Once the system has refused a thread, the call goes on with the threads it got: `cap_`
    // of them (1: R's thread alone), and asks for no more.
    int cap_ = 0;
    int refused_ = 0;
    std::string refusal_;
};

// Whether the user has pressed Ctrl-C and R has not yet acted on it: a cheap test for loops on
// R's thread that cannot poll at every step (polling is check_interrupt).
bool interrupt_pending();

// Looks for Ctrl-C from a consume step that runs long (R's thread only): R's interrupt then
// travels as r_unwind, after clearing `progress`'s line (may be null).
void check_interrupt(Progress* progress);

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

// Runs `work(task, place, worker)` for every task, which leaves what it made in place `place`,
// and `fold(task, place)` after it, in task order within each of run.chains chains (task t in
// chain t % chains), one at a time in a chain, on whichever thread finds the task next in its
// chain: the worker that finishes the oldest task of its chain not yet folded folds it, and every
// later one of the chain that is done by then. Folds of different chains may run at once. A worker that finishes a task out of order leaves it in its
// place for the one that folds it and takes a free place for its next task. There are
// run.window + run.threads places (the run made with `folding`); a place is the kernel's memory
// its index names, only as many of them touched as tasks were ever waiting at once. fold calls
// nothing of R (no API, no allocation, nothing that throws). With one thread every task writes
// place 0 and is folded from there right after its work, on R's thread.
template <typename Work, typename Fold>
void run_tasks_folding(Crew& crew, const TaskRun& run, Work& work, Fold& fold) {
    struct Both {
        Work* work;
        Fold* fold;
    } both{&work, &fold};
    detail::TaskCalls calls{
        &both,
        [](void* c, std::int64_t task, std::int64_t place, int worker) {
            (*static_cast<Both*>(c)->work)(task, place, worker);
        },
        nullptr,
        [](void* c, std::int64_t task, std::int64_t place) {
            (*static_cast<Both*>(c)->fold)(task, place);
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
