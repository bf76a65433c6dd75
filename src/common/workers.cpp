#include "common/workers.h"

#include <Rcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#define ZELK_POSIX_SIGNALS 1
#endif

#include "common/guard.h"
#include "common/progress.h"

// Set by R's signal handler when the user has pressed Ctrl-C and R has not yet acted on it.
// Declared by R in a header that otherwise concerns graphics devices only.
#include <R_ext/libextern.h>
extern "C" {
LibExtern int R_interrupts_pending;
}

namespace zelk {

namespace {

using Clock = std::chrono::steady_clock;

using Ms = std::chrono::duration<double, std::milli>;

// The processor time of the calling thread, for the phase clock: a worker whose processor time
// falls short of its wall time was held back by the system; one whose processor time per task
// is high computed slowly.
double thread_cpu_ms() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
#else
    return 0;
#endif
}

// The processor the calling thread ran on last (-1: not known here).
int current_cpu() {
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

// Below this many elementary operations a phase is over before threads would have started;
// below the second, before running threads would have taken up its tasks.
constexpr double kThreadedWork = 4e6;
constexpr double kRunningThreadsWork = 2.5e5;
// What the slots of a phase's tasks waiting to be consumed may hold in all.
constexpr double kWindowBytes = 32.0 * 1024 * 1024;

// R's thread looks for a user interrupt at about this interval, and waits for workers at most
// this long at a time.
constexpr auto kPollEvery = std::chrono::milliseconds(50);
constexpr auto kWaitAtMost = std::chrono::milliseconds(20);

// R_CheckUserInterrupt jumps when the user has pressed Ctrl-C; the guard turns that jump into
// r_unwind, so the workers are stopped and joined before R's interrupt goes on. R prints its
// newline before it jumps, so a progress line is cleared first, while it is still the line the
// cursor is on.
void poll_interrupt(Progress* progress) {
    if (progress != nullptr && R_interrupts_pending) progress->clear();
    guarded([] {
        R_CheckUserInterrupt();
        return R_NilValue;
    });
}

// While R's thread waits for the workers: every kPollEvery it looks for Ctrl-C and redraws the
// line with the `pending` units of tasks done but not yet counted, without holding the crew's
// lock; when poll_interrupt throws, `lock` no longer owns it, so unwinding does not release it
// twice.
void poll_waiting(Clock::time_point& last_poll, double pending, Progress* progress,
                  std::unique_lock<std::mutex>& lock) {
    const Clock::time_point now = Clock::now();
    if (now - last_poll < kPollEvery) return;
    last_poll = now;
    lock.unlock();
    poll_interrupt(progress);
    if (progress != nullptr) progress->show(pending);
    lock.lock();
}

// A planted failure (TestHooks), if `task` is one.
void planted_failure(const TestHooks& hooks, std::int64_t task) {
    for (int k = 0; k < hooks.fail_count; ++k) {
        if (hooks.fail_tasks[k] != task) continue;
        if (hooks.fail_count == 1) throw std::bad_alloc();
        std::int64_t later = 0;
        for (int q = 0; q < hooks.fail_count; ++q) later += hooks.fail_tasks[q] > task;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * later));
        throw std::runtime_error("planted failure in task " + std::to_string(task));
    }
}

// The test gate (TestHooks::gate): how many tasks the file lets phase `phase` (1, 2, ...) run:
// its number in the file's list, or the list's last number for the phases after it.
long long gate_opened(const std::string& gate, std::int64_t phase) {
    long long opened = 0;
    if (std::FILE* f = std::fopen(gate.c_str(), "r")) {
        long long number = 0;
        for (std::int64_t k = 1; std::fscanf(f, "%lld", &number) == 1; ++k) {
            opened = number;
            if (k == phase) break;
        }
        std::fclose(f);
    }
    return opened;
}

bool gate_holds(const TestHooks& hooks, std::int64_t phase, std::int64_t task) {
    return !hooks.gate.empty() && gate_opened(hooks.gate, phase) <= task;
}

constexpr auto kGateLook = std::chrono::milliseconds(5);

// A phase announces itself to a test holding the gate, and gets its number: 1 for the first
// phase this process started under a gate, 2 for the next, and so on (0 without a gate).
std::int64_t announce_phase(const TestHooks& hooks, std::int64_t tasks) {
    static std::atomic<std::int64_t> phases{0};
    if (hooks.gate.empty()) return 0;
    const std::int64_t phase = ++phases;
    if (std::FILE* f = std::fopen((hooks.gate + ".started").c_str(), "a")) {
        std::fprintf(f, "started %lld\n", static_cast<long long>(tasks));
        std::fclose(f);
    }
    return phase;
}

void run_task(const RunSettings& settings, const detail::TaskCalls& calls, std::int64_t task,
              std::int64_t slot, int worker) {
    if (settings.hooks.fail_count > 0) planted_failure(settings.hooks, task);
    calls.work(calls.context, task, slot, worker);
}

// R's thread alone: work and consume task by task, polling between tasks.
void run_here(const RunSettings& settings, const TaskRun& run, const detail::TaskCalls& calls,
              Progress* progress, std::int64_t gate_phase) {
    Clock::time_point last_poll = Clock::now();
    for (std::int64_t t = 0; t < run.count; ++t) {
        // Folding, every task writes place 0 and is folded from there at once.
        const std::int64_t slot = calls.fold != nullptr ? 0 : t % run.window;
        while (gate_holds(settings.hooks, gate_phase, t)) {
            poll_interrupt(progress);
            if (progress != nullptr) progress->show();
            std::this_thread::sleep_for(kGateLook);
        }
        run_task(settings, calls, t, slot, 0);
        if (calls.fold != nullptr) calls.fold(calls.context, t, slot);
        if (calls.consume != nullptr) calls.consume(calls.context, t, slot);
        if (progress != nullptr) progress->add(run.units);
        const Clock::time_point now = Clock::now();
        if (now - last_poll >= kPollEvery) {
            last_poll = now;
            poll_interrupt(progress);
            if (progress != nullptr) progress->show();
        }
    }
}

// Workers start with every signal blocked, so that Ctrl-C and R's other signals always reach
// R's thread, whose handlers expect to run there.
struct SignalsBlocked {
#ifdef ZELK_POSIX_SIGNALS
    sigset_t previous;
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
#endif
};

}  // namespace

namespace detail {

// What the workers and R's thread share, under one mutex: the running phase, if any.
struct CrewState {
    std::mutex mutex;
    std::condition_variable phase_begun;  // idle workers wait here for a phase
    std::condition_variable claimable;    // workers of a phase wait here for a free slot
    std::condition_variable finished;     // R's thread waits here for a task or for the end
    std::vector<std::thread> threads;
    bool quit = false;                    // the call is over: every worker returns

    // The phase: `open` while its tasks may be claimed; `number` tells phases apart.
    std::uint64_t number = 0;
    bool open = false;
    TaskRun run;
    TaskCalls calls{nullptr, nullptr, nullptr};
    std::int64_t gate_phase = 0;        // the phase's number for the test gate
    std::int64_t next = 0;              // next task to claim
    std::int64_t consumed = 0;          // tasks consumed so far
    std::int64_t done = 0;              // tasks whose work is done
    int waiting = 0;                    // workers waiting for a slot
    int working = 0;                    // workers inside a task's work (or folding after it)
    // Folding (run_tasks_folding), per chain: the next task to fold, and whether a worker is
    // folding it; the tasks folded in all. `consumed` is then the lowest task not yet folded.
    std::vector<std::int64_t> chain_next;
    std::vector<char> chain_folding;
    std::int64_t folded = 0;
    std::vector<std::int64_t> ready;    // per slot: the task whose work is done there, or -1
    bool halted = false;                // no more claims: a task failed
    std::int64_t failed_task = -1;      // lowest task whose work threw
    std::exception_ptr failure;

    // The phase clock (TestHooks::phase_times), in ms from the phase's opening: per worker, when
    // it began its first task and ended its last, its wall and processor time inside tasks, its
    // tasks and its processor; R's thread's time in consume.
    struct WorkerClock {
        double first = -1, last = 0, busy = 0, cpu = 0;
        std::int64_t tasks = 0;
        int core = -1;
    };
    bool clocked = false;
    Clock::time_point opened_at;
    std::vector<WorkerClock> clocks;
    double consume_ms = 0;
    double fold_ms = 0;                   // the workers' time in fold, all added up
    std::int64_t parked = 0;              // tasks done out of order, left in their places
    // Folding (run_tasks_folding): the place each worker writes its next task in, the place
    // each slot's task waits in, and the places free.
    std::vector<std::int64_t> own, waits_in, free_places;
};

}  // namespace detail

namespace {

using detail::CrewState;

// What run_threaded returns when no worker could be started at all.
const std::exception_ptr kNoWorkers = std::make_exception_ptr(std::logic_error("no workers"));

// Records a failure of `task`'s work or fold: no more claims, and the lowest one wins.
void record_failure(CrewState& s, std::int64_t task, std::exception_ptr failure) {
    s.halted = true;
    if (s.failed_task < 0 || task < s.failed_task) {
        s.failed_task = task;
        s.failure = failure;
    }
    s.claimable.notify_all();
}

// Folds `task` from `place` with `lock` released, on the phase clock when it runs.
bool fold_unlocked(CrewState& s, std::unique_lock<std::mutex>& lock, std::int64_t task,
                   std::int64_t place) {
    const detail::TaskCalls calls = s.calls;
    const bool clocked = s.clocked;
    lock.unlock();
    const Clock::time_point began = clocked ? Clock::now() : Clock::time_point{};
    std::exception_ptr failure;
    try {
        calls.fold(calls.context, task, place);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (clocked) s.fold_ms += Ms(Clock::now() - began).count();
    if (failure) record_failure(s, task, failure);
    return !failure;
}

// A worker that has just done `task` in its own place: when it is the oldest task of its chain
// not yet folded and no other worker is folding that chain, the worker folds it, and then every
// later task of the chain already done; otherwise it leaves the task in its place, takes a free
// place for its next task, and folds the chain's tasks done when those before it have been folded
// meanwhile. The one folding a chain is the only one, so a chain's folds run one at a time, in
// task order. Holding `lock` on entry and on return; it is released around each fold.
void fold_in_order(CrewState& s, std::unique_lock<std::mutex>& lock, std::uint64_t phase,
                   std::int64_t task, int worker) {
    const auto w = static_cast<std::size_t>(worker);
    const auto in_phase = [&] { return s.open && s.number == phase; };
    if (!in_phase()) return;
    const std::int64_t chains = s.run.chains;
    const auto k = static_cast<std::size_t>(task % chains);
    const bool left = s.chain_folding[k] != 0 || s.chain_next[k] != task;
    if (left) {
        // Every task claimed and not folded holds one place, and every worker one to write in:
        // window + threads places are enough, so one is free.
        const auto slot = static_cast<std::size_t>(task % s.run.window);
        s.waits_in[slot] = s.own[w];
        s.own[w] = s.free_places.back();
        s.free_places.pop_back();
        s.ready[slot] = task;
        ++s.parked;
        if (s.chain_folding[k] != 0) return;
    }
    s.chain_folding[k] = 1;
    while (in_phase() && s.chain_next[k] < s.run.count) {
        const std::int64_t t = s.chain_next[k];
        const auto slot = static_cast<std::size_t>(t % s.run.window);
        const bool mine = t == task && !left;
        if (!mine && s.ready[slot] != t) break;
        const std::int64_t place = mine ? s.own[w] : s.waits_in[slot];
        if (!fold_unlocked(s, lock, t, place)) break;
        if (!mine) s.free_places.push_back(place);
        s.chain_next[k] = t + chains;
        ++s.folded;
        if (t == s.consumed) {
            // The window moves up to the lowest task still to fold.
            std::int64_t lowest = s.run.count;
            for (const std::int64_t next : s.chain_next) lowest = std::min(lowest, next);
            s.consumed = lowest;
            if (s.waiting > 0) s.claimable.notify_all();
        }
    }
    s.chain_folding[k] = 0;
}

// Takes part in every phase that wants this worker, until the call is over.
void worker_loop(CrewState* s, const RunSettings* settings, int worker) {
    std::unique_lock<std::mutex> lock(s->mutex);
    std::uint64_t seen = 0;
    for (;;) {
        s->phase_begun.wait(lock, [&] {
            return s->quit || (s->open && s->number != seen && worker < s->run.threads);
        });
        if (s->quit) return;
        const std::uint64_t phase = s->number;
        seen = phase;
        for (;;) {
            const auto may_claim = [&] {
                return s->quit || !s->open || s->number != phase || s->halted ||
                       s->next >= s->run.count || s->next < s->consumed + s->run.window;
            };
            if (!may_claim()) {
                ++s->waiting;
                s->claimable.wait(lock, may_claim);
                --s->waiting;
            }
            if (s->quit) return;
            if (!s->open || s->number != phase || s->halted || s->next >= s->run.count) break;
            if (gate_holds(settings->hooks, s->gate_phase, s->next)) {
                lock.unlock();
                std::this_thread::sleep_for(kGateLook);
                lock.lock();
                continue;
            }
            const std::int64_t task = s->next++;
            const std::int64_t slot =
                s->calls.fold != nullptr ? s->own[static_cast<std::size_t>(worker)]
                                         : task % s->run.window;
            const detail::TaskCalls calls = s->calls;
            ++s->working;
            const bool clocked = s->clocked;
            lock.unlock();
            const Clock::time_point began = clocked ? Clock::now() : Clock::time_point{};
            const double cpu_began = clocked ? thread_cpu_ms() : 0;
            std::exception_ptr failure;
            try {
                run_task(*settings, calls, task, slot, worker);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (clocked) {
                const Clock::time_point ended = Clock::now();
                auto& c = s->clocks[static_cast<std::size_t>(worker)];
                if (c.first < 0) c.first = Ms(began - s->opened_at).count();
                c.last = Ms(ended - s->opened_at).count();
                c.busy += Ms(ended - began).count();
                c.cpu += thread_cpu_ms() - cpu_began;
                ++c.tasks;
                c.core = current_cpu();
            }
            if (failure) {
                s->halted = true;
                if (s->failed_task < 0 || task < s->failed_task) {
                    s->failed_task = task;
                    s->failure = failure;
                }
                s->claimable.notify_all();
            } else if (calls.fold != nullptr) {
                ++s->done;
                fold_in_order(*s, lock, phase, task, worker);
            } else {
                s->ready[static_cast<std::size_t>(slot)] = task;
                ++s->done;
            }
            --s->working;
            // R's thread waits only for the oldest task not yet consumed (when it consumes), the
            // last task consumed (when the workers do), a failure, or (at the phase's end) the
            // last worker out: waking it for any other task would only have it look and sleep
            // again, and on a full machine take a core from a worker to do so.
            const bool wanted = calls.fold != nullptr
                                    ? s->folded == s->run.count || s->halted
                                    : task == s->consumed;
            if (failure || wanted || s->working == 0) s->finished.notify_one();
        }
    }
}

// Closes the phase on every way out of it, an exception included, and waits until no worker
// is inside its work: the work's context dies with the kernel's frame.
struct PhaseEnd {
    CrewState& s;
    std::unique_lock<std::mutex>& lock;
    ~PhaseEnd() {
        if (!lock.owns_lock()) lock.lock();
        s.open = false;
        s.claimable.notify_all();
        s.finished.wait(lock, [this] { return s.working == 0; });
    }
};

// R's thread while the workers fold: it waits for the last task to be folded, or, after a
// failure, for every worker to be out of its task (all tasks before the failed one were claimed
// before it, so by then the lowest failure is known), counting progress and polling for an
// interrupt meanwhile.
std::exception_ptr wait_for_workers(CrewState& s, std::unique_lock<std::mutex>& lock,
                                    const TaskRun& run, Progress* progress) {
    Clock::time_point last_poll = Clock::now();
    std::int64_t counted = 0;
    const auto failed = [&] { return s.failed_task >= 0 && s.working == 0; };
    for (;;) {
        s.finished.wait_for(lock, kWaitAtMost, [&] { return s.folded >= run.count || failed(); });
        if (progress != nullptr) {
            for (; counted < s.folded; ++counted) progress->add(run.units);
        }
        if (failed()) return s.failure;
        if (s.folded >= run.count) return nullptr;
        poll_waiting(last_poll, static_cast<double>(s.done - s.folded) * run.units, progress,
                     lock);
    }
}

// Returns the failure of the lowest failed task, once no worker is inside the phase. Workers
// still to be started are started once the phase is open, so the first ones take up tasks while
// the others start.
template <typename Start>
std::exception_ptr run_threaded(CrewState& s, const TaskRun& run, const detail::TaskCalls& calls,
                                Progress* progress, std::int64_t gate_phase, bool clocked,
                                Start start) {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.run = run;
    s.run.chains = std::max<std::int64_t>(run.chains, 1);
    s.gate_phase = gate_phase;
    s.calls = calls;
    s.next = s.consumed = s.done = 0;
    s.folded = 0;
    s.ready.assign(static_cast<std::size_t>(run.window), -1);
    s.halted = false;
    s.failed_task = -1;
    s.failure = nullptr;
    s.clocked = clocked;
    if (clocked) {
        s.opened_at = Clock::now();
        s.clocks.assign(static_cast<std::size_t>(run.threads), {});
        s.consume_ms = 0;
        s.fold_ms = 0;
        s.parked = 0;
    }
    if (calls.fold != nullptr) {
        const auto threads = static_cast<std::size_t>(run.threads);
        const auto window = static_cast<std::size_t>(run.window);
        s.own.resize(threads);
        for (std::size_t w = 0; w < threads; ++w) s.own[w] = static_cast<std::int64_t>(w);
        s.waits_in.assign(window, -1);
        const auto chains = static_cast<std::size_t>(std::max<std::int64_t>(run.chains, 1));
        s.chain_next.resize(chains);
        for (std::size_t k = 0; k < chains; ++k) s.chain_next[k] = static_cast<std::int64_t>(k);
        s.chain_folding.assign(chains, 0);
        // The lowest places are taken first, so that a few of them, warm in cache, serve.
        s.free_places.clear();
        for (std::size_t p = threads + window; p-- > threads;) {
            s.free_places.push_back(static_cast<std::int64_t>(p));
        }
    }
    s.open = true;
    ++s.number;
    s.phase_begun.notify_all();
    const PhaseEnd end{s, lock};
    if (static_cast<int>(s.threads.size()) < run.threads) {
        lock.unlock();
        start(run.threads);
        lock.lock();
        // The system refused every thread: R's thread does the work itself (the caller runs
        // the phase again, alone, from its first task; no task was claimed).
        if (s.threads.empty()) return kNoWorkers;
    }

    Clock::time_point last_poll = Clock::now();
    if (calls.fold != nullptr) return wait_for_workers(s, lock, run, progress);
    while (s.consumed < run.count) {
        const std::int64_t task = s.consumed;
        const std::size_t slot = static_cast<std::size_t>(task % run.window);
        s.finished.wait_for(lock, kWaitAtMost, [&] {
            return s.ready[slot] == task || (s.failed_task >= 0 && task >= s.failed_task);
        });
        // Every task before a failed one was claimed before it and is still consumed, so the
        // failure surfaces exactly where the one-thread run would have met it.
        if (s.failed_task >= 0 && task >= s.failed_task) return s.failure;
        const bool is_ready = s.ready[slot] == task;
        if (is_ready) {
            lock.unlock();
            const Clock::time_point began = clocked ? Clock::now() : Clock::time_point{};
            if (calls.consume != nullptr) calls.consume(calls.context, task, task % run.window);
            if (clocked) s.consume_ms += Ms(Clock::now() - began).count();
            if (progress != nullptr) progress->add(run.units);
            lock.lock();
            ++s.consumed;
            // One slot came free: one waiting worker can take it.
            if (s.waiting > 0) s.claimable.notify_one();
        }
        poll_waiting(last_poll, static_cast<double>(s.done - s.consumed) * run.units, progress,
                     lock);
    }
    return nullptr;
}

}  // namespace

bool interrupt_pending() { return R_interrupts_pending != 0; }

void check_interrupt(Progress* progress) { poll_interrupt(progress); }

ThreadDecision Crew::decide(double work) const {
    ThreadDecision d;
    d.work = work;
    d.tiny = settings_.hooks.tiny_tasks;
    const int allowed = cap_ > 0 ? std::min(cap_, settings_.threads) : settings_.threads;
    if (allowed <= 1) return d;
    const bool running = state_ != nullptr && !state_->threads.empty();
    if (work < (running ? kRunningThreadsWork : kThreadedWork) && !d.tiny) return d;
    d.threads = allowed;
    return d;
}

TaskRun Crew::phase(std::int64_t tasks, const ThreadDecision& decided, double slot_bytes,
                    bool folding) const {
    TaskRun run;
    run.count = tasks;
    run.threads = static_cast<int>(
        std::min<std::int64_t>(decided.threads, std::max<std::int64_t>(tasks, 1)));
    if (slot_bytes <= 0) {
        run.window = std::max<std::int64_t>(tasks, 1);
    } else if (run.threads <= 1) {
        run.window = 1;
    } else {
        // Slots enough that a worker the system holds back for a while does not stall the
        // others (they cannot run further ahead of the oldest task than the window), within a
        // fixed memory budget.
        const std::int64_t threads = run.threads;
        const auto budget = static_cast<std::int64_t>(kWindowBytes / slot_bytes);
        const std::int64_t places = std::max(2 * threads + 2, std::min(16 * threads, budget));
        // The workers' own places come out of the same budget; the slots then hold only the
        // tasks done out of order, so fewer suffice.
        run.window = folding ? places - threads : places;
    }
    run.units = tasks > 0 ? decided.work / static_cast<double>(tasks) : 0;
    return run;
}

Crew::Crew(const RunSettings& settings, Progress* progress) : settings_(settings), progress_(progress) {}

Crew::~Crew() {
    if (state_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->quit = true;
    }
    state_->phase_begun.notify_all();
    state_->claimable.notify_all();
    for (std::thread& t : state_->threads) t.join();
}

// Starts workers up to `count`. When the system refuses one (std::system_error: too many
// threads, or no memory for a stack), the call keeps the ones it has and asks for no more.
void Crew::start_workers(int count) {
    [[maybe_unused]] const SignalsBlocked blocked;
    std::vector<std::thread>& threads = state_->threads;
    const int had = static_cast<int>(threads.size());
    try {
        threads.reserve(static_cast<std::size_t>(count));
        for (int w = had; w < count; ++w) {
            if (settings_.hooks.thread_limit >= 0 && w >= settings_.hooks.thread_limit) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again),
                    "planted refusal");
            }
            threads.emplace_back(worker_loop, state_.get(), &settings_, w);
        }
    } catch (const std::exception& e) {
        refused_ = count - static_cast<int>(threads.size());
        refusal_ = e.what();
        cap_ = std::max<int>(1, static_cast<int>(threads.size()));
    }
}

// The phase clock's lines on stderr, from R's thread, after the phase.
static void report_clocks(const CrewState& s) {
    for (std::size_t w = 0; w < s.clocks.size(); ++w) {
        const auto& c = s.clocks[w];
        REprintf("  worker %zu (cpu %d): %lld tasks, first %.3f, last %.3f, busy %.3f, "
                 "processor %.3f ms\n",
                 w, c.core, static_cast<long long>(c.tasks), c.first, c.last, c.busy, c.cpu);
    }
    if (s.calls.fold != nullptr) {
        REprintf("  workers: fold %.3f ms in all, %lld tasks done out of order\n", s.fold_ms,
                 static_cast<long long>(s.parked));
    } else {
        REprintf("  R's thread: consume %.3f ms\n", s.consume_ms);
    }
}

// One line on stderr, from R's thread: on every refusal when progress is shown, else on the
// first of the session only.
void Crew::report_refusal() const {
    static bool reported = false;
    if (refused_ == 0 || (reported && !settings_.progress)) return;
    reported = true;
    const int have = static_cast<int>(state_->threads.size());
    REprintf("Zelk: the system refused %d of %d worker threads (%s); the call goes on %s\n",
             refused_, refused_ + have, refusal_.c_str(),
             have == 0 ? "on R's thread alone" : ("with " + std::to_string(have)).c_str());
}

void Crew::run(const TaskRun& run, const detail::TaskCalls& calls) {
    if (run.count <= 0) return;
    // For measuring, not for tests: each phase's tasks, threads and wall time on stderr.
    struct PhaseClock {
        const TaskRun& run;
        bool on;
        Clock::time_point start = Clock::now();
        ~PhaseClock() {
            if (!on) return;
            REprintf("Zelk phase: %lld tasks on %d threads, %.3f ms\n",
                     static_cast<long long>(run.count), run.threads,
                     std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    } clock{run, settings_.hooks.phase_times};
    const std::int64_t gate_phase = announce_phase(settings_.hooks, run.count);
    if (run.threads > 1) {
        if (state_ == nullptr) state_ = std::make_unique<CrewState>();
        const int refused_before = refused_;
        const bool clocked = settings_.hooks.phase_times;
        const std::exception_ptr failure = run_threaded(
            *state_, run, calls, progress_, gate_phase, clocked,
            [this](int count) { start_workers(count); });
        if (clocked) report_clocks(*state_);
        if (refused_ != refused_before) report_refusal();
        if (failure != kNoWorkers) {
            if (failure) std::rethrow_exception(failure);
            return;
        }
    }
    run_here(settings_, run, calls, progress_, gate_phase);
}

}  // namespace zelk
