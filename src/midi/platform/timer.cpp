#include "midi/platform/timer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "midi/platform/intr.h"

namespace {

constexpr int64_t NS = 1000000000;

std::atomic<bool> virtual_time{false};
std::atomic<uint32_t> irq_count{0};
std::atomic<uint64_t> virtual_ns{0};
std::atomic<int64_t> origin_ns{0};
// The current run's nominal time, and the boundaries the running thread counts from (timer base).
std::atomic<uint64_t> irq_time{0};
std::atomic<int64_t> run_start{-1}; // CLOCK_MONOTONIC; -1: no thread runs periods
// Periods of the running thread's grid, and how many of them have run (by the thread, or by the
// foreground catching up after a wait); changed only under the interrupt lock.
std::atomic<uint64_t> run_period{0};
std::atomic<uint64_t> periods_run{0};
std::atomic<void (*)(int64_t)> probe{nullptr};

// Wakes the foreground's timer_wait after a run that called timer_wake (a counting eventfd, read to
// clear). Waking it only then, not after every run, is what keeps a play nearly free of CPU.
std::atomic<int> run_fd{-1};
std::atomic<bool> wake_asked{false};

// Quiet periods: the thread's sleep ends at its deadline or when kicked. A kick bumps this word and
// wakes its futex; the thread sleeps on the futex to an absolute deadline, as cheap as a plain sleep
// (no file to look at per wake), and a kick made while it was awake ends its next sleep at once.
std::atomic<uint32_t (*)()> quiet_hook{nullptr};
std::atomic<uint32_t> kicks{0};

// What the chips tell of the gate: request 0 unmasked, and counter 0's period (0: not programmed).
std::atomic<bool> request_open{true};
std::atomic<uint64_t> period_ns{0};

// The thread sleeps on this while its gate is shut; every gate change bumps the generation.
std::mutex gate_lock;
std::condition_variable gate_cv;
uint64_t gate_gen = 0;
std::atomic<bool> quit{false}; // set under gate_lock, for the wait on gate_cv; read per wake without it
bool started = false;
std::thread* worker = nullptr;

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS + ts.tv_nsec;
}

// Request 0 unmasked, a program handler on vector 08h and counter 0 programmed.
bool gate_open() {
    intr_vector v = intr_get_vector(INTR_TIMER_VECTOR);
    return request_open.load() && v != nullptr && v != intr_system_timer && period_ns.load() != 0;
}

// The thread's gate: virtual time (tests) belongs to the foreground alone.
bool thread_may_run() {
    return !virtual_time.load() && gate_open();
}

// One interrupt, with the interrupt lock held (the handler runs with interrupts disabled, as the CPU
// enters it): the handler runs when `may_run`, at nominal time `at`.
void run_handler(bool may_run, uint64_t at) {
    if (!may_run) return;
    irq_count.fetch_add(1);
    irq_time.store(at);
    intr_get_vector(INTR_TIMER_VECTOR)();
}

// Sleeps until t (CLOCK_MONOTONIC) or a kick; true when kicked. `seen` is the kick count the thread
// has answered.
bool sleep_until_kicked(int64_t t, uint32_t& seen) {
    timespec ts{static_cast<time_t>(t / NS), static_cast<long>(t % NS)};
    for (;;) {
        uint32_t k = kicks.load();
        if (k != seen) {
            seen = k;
            return true;
        }
        // Absolute deadline on the monotonic clock; a kick after the load above changes the word and
        // so ends the wait at once.
        if (syscall(SYS_futex, &kicks, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, k, &ts, nullptr,
                    FUTEX_BITSET_MATCH_ANY) != 0 &&
            errno == ETIMEDOUT)
            return false;
    }
}

// Periods from the last run on that the handler has nothing to do in but its bookkeeping.
uint64_t quiet_periods() {
    auto hook = quiet_hook.load();
    uint32_t k = hook ? hook() : 1;
    return k ? k : 1;
}

constexpr int TIMER_PRIORITY = 10; // above the minimum of SCHED_FIFO

void try_realtime() {
    prctl(PR_SET_TIMERSLACK, 1UL); // wake at the deadline, not up to 50 us after it
    timer_realtime_thread(0);
}

constexpr int64_t NOT_RUN = INT64_MIN;

// Runs, under the interrupt lock, every period of the thread's grid up to number `upto` that has
// not run yet, each with its own deadline. Returns the lateness of period `probed`, NOT_RUN when it
// did not run here.
int64_t run_periods_upto(uint64_t upto, uint64_t probed) {
    int64_t late = NOT_RUN;
    bool measure = probed != 0 && probe.load() != nullptr;
    intr_disable();
    int64_t start = run_start.load();
    uint64_t period = run_period.load();
    int64_t origin = origin_ns.load();
    for (uint64_t n = periods_run.load(); start >= 0 && n < upto; n = periods_run.load()) {
        periods_run.store(n + 1);
        int64_t ideal = start + static_cast<int64_t>((n + 1) * period);
        if (measure && n + 1 == probed) late = mono_ns() - ideal;
        // A period that ended before the time origin (a timer_reset while the thread runs) counts as 0.
        run_handler(thread_may_run(), static_cast<uint64_t>(std::max<int64_t>(0, ideal - origin)));
    }
    intr_enable();
    return late;
}

// The periods of the grid that have ended by now.
uint64_t periods_ended(int64_t start, uint64_t period) {
    return static_cast<uint64_t>(mono_ns() - start) / period;
}

// Runs the handler once per period while the gate is open, on absolute deadlines.
void run_periods() {
    uint64_t period = timer_period_ns();
    // A new grid for the foreground's catch-up as well. It starts once the lock is taken: a byte the
    // foreground sent under the lock meanwhile is stamped with its own time, before the grid's start
    // (and so before a Start on it), never after.
    intr_disable();
    int64_t start = mono_ns();
    run_period.store(period);
    periods_run.store(0);
    run_start.store(start);
    intr_enable();
    uint32_t seen = kicks.load();
    for (;;) {
        uint64_t wake = periods_run.load() + quiet_periods();
        while (sleep_until_kicked(start + static_cast<int64_t>(wake * period), seen))
            wake = std::min(wake, periods_run.load() + quiet_periods());
        if (quit.load()) break;
        if (!thread_may_run() || timer_period_ns() != period) break;
        // Every period up to now, the quiet ones among them, runs with its own deadline (those the
        // foreground has run meanwhile are done).
        int64_t late = run_periods_upto(std::max(wake, periods_ended(start, period)), wake);
        if (auto p = probe.load(); p && late != NOT_RUN) p(late);
        if (int fd = run_fd.load(); fd >= 0 && wake_asked.exchange(false)) eventfd_write(fd, 1);
    }
    intr_disable();
    run_start.store(-1);
    intr_enable();
}

void thread_main() {
    try_realtime();
    for (;;) {
        uint64_t gen;
        {
            std::lock_guard<std::mutex> g(gate_lock);
            if (quit) return;
            gen = gate_gen;
        }
        if (thread_may_run()) {
            run_periods();
            continue;
        }
        std::unique_lock<std::mutex> lk(gate_lock);
        gate_cv.wait(lk, [&] { return quit || gate_gen != gen; });
    }
}

void kick() {
    kicks.fetch_add(1);
    syscall(SYS_futex, &kicks, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

void stop_thread() {
    {
        std::lock_guard<std::mutex> g(gate_lock);
        quit.store(true);
    }
    gate_cv.notify_all();
    kick();
    if (worker) worker->join();
}

// Starts the thread the first time real time is needed; it is joined at exit.
void ensure_thread() {
    std::lock_guard<std::mutex> g(gate_lock);
    if (started) return;
    started = true;
    run_fd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    worker = new std::thread(thread_main);
    std::atexit(stop_thread);
}

// The gate may have changed: the thread looks at it again (and is started the first time it opens).
void gate_changed() {
    if (!virtual_time.load() && gate_open()) ensure_thread();
    {
        std::lock_guard<std::mutex> g(gate_lock);
        ++gate_gen;
    }
    gate_cv.notify_all();
    kick(); // a thread asleep through quiet periods looks at the gate now
}

// The foreground after its wait: the periods that have ended run now, if the thread sleeps through
// them as quiet ones, so what the foreground reads of the interrupt side is up to date. A wake they
// ask for is for the foreground itself, which runs already.
void catch_up() {
    int64_t start = run_start.load();
    uint64_t period = run_period.load();
    if (start < 0 || period == 0) return;
    run_periods_upto(periods_ended(start, period), 0);
    wake_asked.store(false);
}

} // namespace

void timer_set_request(bool open) {
    request_open.store(open);
    gate_changed();
}

void timer_set_period_ns(uint64_t ns) {
    period_ns.store(ns);
    gate_changed();
}

void timer_virtual(bool on) {
    virtual_time.store(on);
}
bool timer_is_virtual() {
    return virtual_time.load();
}

uint32_t timer_irq_count() {
    return irq_count.load();
}

uint64_t timer_now_us() {
    if (virtual_time.load()) return virtual_ns.load() / 1000;
    return static_cast<uint64_t>(mono_ns() - origin_ns.load()) / 1000;
}

uint64_t timer_now_ns() {
    if (virtual_time.load()) return virtual_ns.load();
    return static_cast<uint64_t>(mono_ns() - origin_ns.load());
}

int64_t timer_mono_ns(uint64_t t) {
    return virtual_time.load() ? static_cast<int64_t>(t) : static_cast<int64_t>(t) + origin_ns.load();
}

uint64_t timer_irq_time_ns() {
    return irq_time.load();
}

uint64_t timer_boundary_ns() {
    if (virtual_time.load()) return virtual_ns.load();
    int64_t now = mono_ns();
    int64_t start = run_start.load();
    int64_t origin = origin_ns.load();
    int64_t period = static_cast<int64_t>(timer_period_ns());
    if (start < 0 || now < start || period == 0) return static_cast<uint64_t>(now - origin);
    // The boundary that has passed, whether or not the thread has run its period yet (it may sleep
    // through quiet periods, or be late): the clock starts song time there. Right after a timer_reset
    // while the thread runs it may lie before the time origin: then the first one after it.
    int64_t boundary = start + (now - start) / period * period;
    if (boundary < origin) boundary += period;
    return static_cast<uint64_t>(boundary - origin);
}

void timer_reset() {
    irq_count.store(0);
    virtual_ns.store(0);
    irq_time.store(0);
    origin_ns.store(mono_ns());
}

void timer_fire() {
    if (!virtual_time.load()) return;
    uint64_t period = timer_period_ns();
    virtual_ns.fetch_add(period ? period : TIMER_DEFAULT_PERIOD_NS);
    intr_disable();
    run_handler(gate_open(), virtual_ns.load());
    intr_enable();
    wake_asked.store(false); // the foreground is the one running here
}

void timer_wake() {
    wake_asked.store(true);
}

int timer_wait(int key_fd, uint32_t periods, int input_fd) {
    if (virtual_time.load()) {
        timer_fire();
        return 0;
    }
    if (periods == 0) periods = 1;
    pollfd fds[3];
    int n = 0;
    int efd = run_fd.load();
    if (efd >= 0) fds[n++] = {efd, POLLIN, 0};
    if (key_fd >= 0) fds[n++] = {key_fd, POLLIN, 0};
    if (input_fd >= 0) fds[n++] = {input_fd, POLLIN, 0};
    // The periods as time, rounded up to whole milliseconds, so that at least that many runs are over.
    uint64_t period = timer_period_ns();
    if (!period) period = TIMER_DEFAULT_PERIOD_NS;
    int timeout_ms = static_cast<int>(periods * period / 1000000) + 1;
    int ready = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    catch_up();
    if (ready <= 0) return 0;
    int key = 0;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        if (fds[i].fd == efd) {
            eventfd_t v;
            eventfd_read(efd, &v);
        } else if (fds[i].fd == key_fd) {
            key = 1;
        }
    }
    return key;
}

void timer_set_quiet(uint32_t (*quiet)()) {
    quiet_hook.store(quiet);
    timer_kick();
}

void timer_kick() {
    kick();
}

void timer_realtime_thread(int below) {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + TIMER_PRIORITY - below;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp); // not permitted: stays SCHED_OTHER
}

void timer_set_probe(void (*p)(int64_t late_ns)) {
    probe.store(p);
}

uint64_t timer_period_ns() {
    return period_ns.load();
}
