// A fixed-size data-parallel worker pool: the calling thread hands out chunks
// of an index range to the workers and waits for all of them. An exception
// thrown by a task is carried back to the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zorq {

// The operating system refused a worker thread; the message says how many
// were asked for and why.
class ThreadStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Pool {
public:
    // Starts `threads` workers (at least one) and returns once all run;
    // throws ThreadStartError, with none left running, when one cannot start.
    explicit Pool(std::size_t threads);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    std::size_t size() const { return workers_.size(); }

    // Calls body(begin, end) on disjoint chunks covering [0, n). The chunks
    // depend only on n, min_chunk and the pool size.
    void for_chunks(std::size_t n, std::size_t min_chunk, const std::function<void(std::size_t, std::size_t)>& body);
    // The same, with the calling thread running meanwhile() while the
    // workers take the chunks (after them when the calling thread does the
    // chunks itself), and returning when both are done. A task's error
    // comes first, then meanwhile's.
    void for_chunks(std::size_t n, std::size_t min_chunk, const std::function<void(std::size_t, std::size_t)>& body,
                    const std::function<void()>& meanwhile);

    // Calls f(i) for every i in [0, n).
    template <class F>
    void parallel_for(std::size_t n, F&& f, std::size_t min_chunk = 1) {
        for_chunks(n, min_chunk, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) f(i);
        });
    }

    // out[i] = f(i), collected in index order.
    template <class T, class F>
    std::vector<T> map(std::size_t n, F&& f, std::size_t min_chunk = 1) {
        std::vector<T> out(n);
        for_chunks(n, min_chunk, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) out[i] = f(i);
        });
        return out;
    }

    // Each chunk folds its indices in order into a copy of `identity` with
    // fold(acc, i); the chunk results are combined left to right.
    template <class Acc, class Fold, class Combine>
    Acc fold_reduce(std::size_t n, const Acc& identity, Fold&& fold, Combine&& combine, std::size_t min_chunk = 1) {
        const std::size_t chunks = chunk_count(n, min_chunk);
        std::vector<Acc> partial(chunks, identity);
        const std::size_t step = chunk_size(n, chunks);
        for_chunks(n, min_chunk, [&](std::size_t b, std::size_t e) {
            Acc& acc = partial[b / step];
            for (std::size_t i = b; i < e; ++i) fold(acc, i);
        });
        Acc total = identity;
        for (auto& p : partial) total = combine(std::move(total), std::move(p));
        return total;
    }

private:
    struct Job;

    std::size_t chunk_count(std::size_t n, std::size_t min_chunk) const;
    static std::size_t chunk_size(std::size_t n, std::size_t chunks) {
        return chunks == 0 ? 1 : (n + chunks - 1) / chunks;
    }
    bool runs_on_worker() const;
    void worker_loop();
    void erase_job(const std::shared_ptr<Job>& job);  // under mutex_
    static void work_on(Job& job);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::atomic<std::size_t> queued_{0};  // jobs_.size(), readable without the lock
    bool stopping_ = false;
};

// body(begin, end) over [0, n): in chunks on `pool` when one is given,
// otherwise in one piece on the calling thread.
inline void for_chunks_on(Pool* pool, std::size_t n, std::size_t min_chunk,
                          const std::function<void(std::size_t, std::size_t)>& body) {
    if (pool) {
        pool->for_chunks(n, min_chunk, body);
    } else if (n > 0) {
        body(0, n);
    }
}

// The process-wide pool, created on first use with default_pool_size().
// A child made by fork() has the parent's pool in name: its first use
// starts new workers, as many as the parent's pool has.
Pool& global_pool();

// Creates the process-wide pool with `threads` workers (0: the default
// size). Returns false, changing nothing, when it exists already (also as
// a forked child's inherited pool).
bool init_global_pool(std::size_t threads);

// Whether the process-wide pool exists yet.
bool global_pool_exists();

// ZORQ_NUM_THREADS when it is a whole number above zero (digits, at most
// one leading '+'); otherwise one worker per processor, or 1.
std::size_t default_pool_size();

}  // namespace zorq
