#include "support/pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>

#include <pthread.h>

#include "support/environment.hpp"
#include "support/file_io.hpp"
#include "support/format.hpp"
#include "support/number_text.hpp"

namespace zorq {

namespace {

// Waking a sleeping thread costs tens to hundreds of microseconds, as much as
// a whole force evaluation's share; a short spin first catches work that
// follows closely.
template <class Ready>
void spin_briefly_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

}  // namespace

struct Pool::Job {
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::size_t n = 0;
    std::size_t step = 1;
    std::size_t chunks = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex error_mutex;
    std::exception_ptr error;
    Pool* owner = nullptr;
};

Pool::Pool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    std::size_t started = 0;
    std::condition_variable all_started;
    try {
        for (std::size_t k = 0; k < threads; ++k) {
            workers_.emplace_back([this, &started, &all_started] {
                {
                    // Notified under the lock: once the constructor sees the
                    // count it returns, and `started` and `all_started` go.
                    std::lock_guard lock(mutex_);
                    ++started;
                    all_started.notify_one();
                }
                worker_loop();
            });
        }
    } catch (const std::exception& e) {
        // A thread that cannot be started: stop the ones that run, then
        // report the failure.
        {
            std::unique_lock lock(mutex_);
            all_started.wait(lock, [&] { return started == workers_.size(); });
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (auto& t : workers_) t.join();
        const auto* refused = dynamic_cast<const std::system_error*>(&e);
        throw ThreadStartError(text::format("cannot start {} worker threads: {}", threads,
                                            refused ? text::os_error_text(refused->code().value()) : e.what()));
    }
    std::unique_lock lock(mutex_);
    all_started.wait(lock, [&] { return started == threads; });
}

Pool::~Pool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& t : workers_) t.join();
}

// Whether the calling thread is one of this pool's workers: a nested
// parallel call from inside a task runs inline instead of waiting on its
// own pool. Asked of the thread's id, not kept in a thread-local: a new
// thread's first touch of this module's thread-locals allocates them, and
// with the address space nearly used up (a pool asked for more threads
// than fit) that allocation fails and the C library ends the process.
bool Pool::runs_on_worker() const {
    const std::thread::id me = std::this_thread::get_id();
    for (const std::thread& worker : workers_)
        if (worker.get_id() == me) return true;
    return false;
}

std::size_t Pool::chunk_count(std::size_t n, std::size_t min_chunk) const {
    if (n == 0) return 0;
    min_chunk = std::max<std::size_t>(min_chunk, 1);
    // A few chunks per worker keeps uneven tasks balanced.
    std::size_t by_size = (n + min_chunk - 1) / min_chunk;
    std::size_t chunks = std::min(by_size, size() * 4);
    // Recompute so that the last chunk is never empty.
    std::size_t step = chunk_size(n, chunks);
    return (n + step - 1) / step;
}

void Pool::work_on(Job& job) {
    for (;;) {
        std::size_t c = job.next.fetch_add(1);
        if (c >= job.chunks) return;
        std::size_t b = c * job.step, e = std::min(job.n, b + job.step);
        try {
            (*job.body)(b, e);
        } catch (...) {
            std::lock_guard lock(job.error_mutex);
            if (!job.error) job.error = std::current_exception();
        }
        if (job.finished.fetch_add(1) + 1 == job.chunks) {
            std::lock_guard lock(job.owner->mutex_);
            job.owner->job_done_.notify_all();
        }
    }
}

void Pool::erase_job(const std::shared_ptr<Job>& job) {
    auto it = std::find(jobs_.begin(), jobs_.end(), job);
    if (it != jobs_.end()) {
        jobs_.erase(it);
        queued_.fetch_sub(1);
    }
}

void Pool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            lock.unlock();
            spin_briefly_until([this] { return queued_.load() > 0; });
            lock.lock();
        }
        work_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = jobs_.front();
        lock.unlock();
        work_on(*job);
        lock.lock();
        // Nothing left to hand out: let the next job come forward.
        erase_job(job);
    }
}

void Pool::for_chunks(std::size_t n, std::size_t min_chunk, const std::function<void(std::size_t, std::size_t)>& body) {
    for_chunks(n, min_chunk, body, [] {});
}

void Pool::for_chunks(std::size_t n, std::size_t min_chunk, const std::function<void(std::size_t, std::size_t)>& body,
                      const std::function<void()>& meanwhile) {
    const std::size_t chunks = chunk_count(n, min_chunk);
    const std::size_t step = chunk_size(n, chunks);
    if (chunks <= 1 || runs_on_worker()) {
        for (std::size_t b = 0; b < n; b += step) body(b, std::min(n, b + step));
        meanwhile();
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->n = n;
    job->step = step;
    job->chunks = chunks;
    job->owner = this;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
        queued_.fetch_add(1);
    }
    // The caller computes nothing of the job, so a pool of n workers
    // computes on n threads; it runs `meanwhile` and then waits, also
    // when `meanwhile` fails, since the job refers to the caller's data.
    work_ready_.notify_all();
    std::exception_ptr failed;
    try {
        meanwhile();
    } catch (...) {
        failed = std::current_exception();
    }
    auto done = [&] { return job->finished.load() == job->chunks; };
    spin_briefly_until(done);
    {
        std::unique_lock lock(mutex_);
        job_done_.wait(lock, done);
        erase_job(job);
    }
    if (job->error) std::rethrow_exception(job->error);
    if (failed) std::rethrow_exception(failed);
}

// ---- the process-wide pool --------------------------------------------------

namespace {

std::mutex g_pool_mutex;
std::atomic<Pool*> g_pool{nullptr};
// In a child made by fork(): the size of the parent's pool, whose workers
// did not come along. The child starts a pool of that size at first use.
std::atomic<std::size_t> g_inherited_size{0};

// Only the forking thread lives on in the child, so the inherited pool's
// workers are gone and its locks may be held by them: the child leaves that
// pool alone. Holding g_pool_mutex across fork() keeps a half-made pool from
// being copied.
void before_fork() { g_pool_mutex.lock(); }
void after_fork_in_parent() { g_pool_mutex.unlock(); }
void after_fork_in_child() {
    if (Pool* inherited = g_pool.exchange(nullptr)) g_inherited_size.store(inherited->size());
    g_pool_mutex.unlock();
}

// Under g_pool_mutex, with no pool yet.
Pool& create_global_pool(std::size_t threads) {
    static std::once_flag handlers;
    std::call_once(handlers, [] { ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child); });
    // Lives until the process ends; never destroyed so that no worker is
    // joined during static destruction.
    Pool* pool = new Pool(threads);
    g_pool.store(pool);
    g_inherited_size.store(0);
    return *pool;
}

}  // namespace

std::size_t default_pool_size() {
    if (auto value = text::env_var("ZORQ_NUM_THREADS")) {
        auto parsed = text::parse_uint<std::size_t>(*value);
        if (parsed && *parsed > 0) return *parsed;
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : hw;
}

bool init_global_pool(std::size_t threads) {
    std::lock_guard lock(g_pool_mutex);
    if (global_pool_exists()) return false;
    create_global_pool(threads == 0 ? default_pool_size() : threads);
    return true;
}

bool global_pool_exists() { return g_pool.load() != nullptr || g_inherited_size.load() != 0; }

Pool& global_pool() {
    if (Pool* p = g_pool.load()) return *p;
    std::lock_guard lock(g_pool_mutex);
    if (Pool* p = g_pool.load()) return *p;
    const std::size_t inherited = g_inherited_size.load();
    return create_global_pool(inherited != 0 ? inherited : default_pool_size());
}

}  // namespace zorq
